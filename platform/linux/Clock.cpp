// The clocks on Linux: CLOCK_MONOTONIC in nanoseconds for the counter, time/localtime_r and
// CLOCK_REALTIME for the wall clock.
#include "platform/Clock.h"
#include "platform/SystemCounter.h"

#include <ctime>

namespace Nordvane::Quorvel::Platform {
namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::int64_t readSystemCounter() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

std::int64_t readSystemCounterFrequency() noexcept { return kNanosecondsPerSecond; }

std::int64_t readCalendarSeconds() noexcept {
    return static_cast<std::int64_t>(std::time(nullptr));
}

LocalTimeOfDay breakDownLocalTime(std::int64_t calendarSeconds) noexcept {
    const auto seconds = static_cast<std::time_t>(calendarSeconds);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

std::int64_t readMillisecondsSinceEpoch() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds times 1000 plus the whole milliseconds of the current second, so the
    // value is truncated, never rounded up into the next millisecond.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::int64_t readUtcMicroseconds() noexcept {
    // The clock gettimeofday reads, without its conversion to a timeval.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace Nordvane::Quorvel::Platform
