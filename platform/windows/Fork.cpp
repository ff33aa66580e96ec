// Copies of the process on Windows, which has none: no process is ever copied, so no
// handler is ever called.
#include "platform/Fork.h"

namespace Nordvane::Quorvel::Platform {

bool onFork(ForkHandler /*before*/, ForkHandler /*inParent*/, ForkHandler /*inChild*/) noexcept {
    return true;
}

}  // namespace Nordvane::Quorvel::Platform
