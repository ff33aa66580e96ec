// The system's own performance counter, which platform/Clock.cpp reads unless a test has
// replaced it. Only declarations: nothing system-specific goes in this file; each system's
// Clock.cpp defines them. Everything else reads the counter through platform/Clock.h.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

// Monotonic tick count of the system counter.
std::int64_t readSystemCounter() noexcept;
// Fixed rate of readSystemCounter() in ticks per second.
std::int64_t readSystemCounterFrequency() noexcept;

}  // namespace Nordvane::Quorvel::Platform
