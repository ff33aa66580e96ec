// Identity of the calling thread. Only declarations: nothing system-specific goes in this file.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

// The operating system's id of the calling thread, the one its tools show for it. Never 0.
// Cheap: where asking the system takes a system call, each thread asks once and keeps the
// answer (a forked child asks again).
std::uint32_t currentThreadId() noexcept;

}  // namespace Nordvane::Quorvel::Platform
