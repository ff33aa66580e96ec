// Copies of the process on Linux: fork, with handlers run through pthread_atfork.
#include "platform/Fork.h"

#include <pthread.h>

namespace Nordvane::Quorvel::Platform {

bool onFork(ForkHandler before, ForkHandler inParent, ForkHandler inChild) noexcept {
    // Fails only for lack of memory; a fork then copies what is buffered and queued, and the
    // child may write it a second time.
    return ::pthread_atfork(before, inParent, inChild) == 0;
}

}  // namespace Nordvane::Quorvel::Platform
