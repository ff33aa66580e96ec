// The calling thread's id on Windows: the system's thread id, as the debugger and the task
// tools show it.
#include "platform/Thread.h"

#include <windows.h>

namespace Nordvane::Quorvel::Platform {

std::uint32_t currentThreadId() noexcept { return ::GetCurrentThreadId(); }

}  // namespace Nordvane::Quorvel::Platform
