// The clocks on Windows: the performance counter for the stopwatches, and the C runtime's
// 64-bit calendar time calls for the wall clock.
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

}  // namespace Nordvane::Quorvel::Platform
