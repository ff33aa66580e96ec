// The clocks on Windows: the performance counter for the stopwatches, the C runtime's 64-bit
// calendar time calls for the wall clock, and the system time for the log's stamps.
#include "platform/Clock.h"
#include "platform/SystemCounter.h"

#include <sys/timeb.h>
#include <windows.h>

#include <ctime>

namespace Nordvane::Quorvel::Platform {

std::int64_t readSystemCounter() noexcept {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);  // cannot fail on any supported system
    return now.QuadPart;
}

std::int64_t readSystemCounterFrequency() noexcept {
    LARGE_INTEGER rate{};
    ::QueryPerformanceFrequency(&rate);
    return rate.QuadPart;
}

std::int64_t readCalendarSeconds() noexcept { return ::_time64(nullptr); }

LocalTimeOfDay breakDownLocalTime(std::int64_t calendarSeconds) noexcept {
    const __time64_t seconds = calendarSeconds;
    std::tm local{};
    if (::_localtime64_s(&local, &seconds) != 0) {
        return {};
    }
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t readMillisecondsSinceEpoch() noexcept {
    __timeb64 now{};
    ::_ftime64_s(&now);
    return static_cast<std::int64_t>(now.time) * 1000 + now.millitm;
}

std::int64_t readUtcMicroseconds() noexcept {
    // The clock Boost's microsecond clock reads: 100-nanosecond ticks since 1601-01-01 UTC.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
    return (ticks - kTicksFrom1601To1970) / 10;
}

}  // namespace Nordvane::Quorvel::Platform
