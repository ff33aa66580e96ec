// The calling thread's id on Linux: the kernel's thread id, as ps and /proc show it.
#include "platform/Thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace Nordvane::Quorvel::Platform {

std::uint32_t currentThreadId() noexcept {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

}  // namespace Nordvane::Quorvel::Platform
