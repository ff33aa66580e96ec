// The debug hook: callers may leave calls to it in place at the cost of the call alone.
#include <NdvnQvDevTools/Debug.h>

namespace Nordvane::Quorvel::Utility::Debug {

void qvdebug(const wchar_t* /*format*/, ...) {}

}  // namespace Nordvane::Quorvel::Utility::Debug
