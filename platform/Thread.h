// Identity of the calling thread. Only declarations: nothing system-specific goes in this file.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

// The operating system's id of the calling thread, the one its tools show for it. Never 0.
// Asks the system every time, which may take a system call: a caller that needs it often
// keeps it, and forgets it in a forked child.
std::uint32_t currentThreadId() noexcept;

}  // namespace Nordvane::Quorvel::Platform
