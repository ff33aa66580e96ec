// The clocks the library reads: the performance counter of the stopwatches and the
// wall clock of the time-of-day helpers. Only declarations: nothing system-specific goes in
// this file. platform/Clock.cpp holds the counter's test seam; each system's Clock.cpp
// holds the raw reads.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

// Monotonic tick count: never decreases while the system runs.
std::int64_t readPerformanceCounter() noexcept;
// Fixed rate of readPerformanceCounter() in ticks per second.
std::int64_t readPerformanceFrequency() noexcept;

// A replacement for the performance counter, so tests read exact, chosen ticks.
class CounterSource {
public:
    virtual ~CounterSource() = default;
    virtual std::int64_t ticks() noexcept = 0;
    virtual std::int64_t ticksPerSecond() noexcept = 0;
};

// Makes every later counter reading come from `source` (not owned; the caller keeps it
// alive until it is removed again); null restores the system counter. For tests only:
// it is not exported from the shared library.
void replaceCounterForTesting(CounterSource* source) noexcept;

struct LocalTimeOfDay {
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 60 (a leap second)
};

// The calendar time in whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t readCalendarSeconds() noexcept;
// The local hour, minute and second of a calendar time, with the system's time zone and
// daylight-saving rules. All zero if the time cannot be broken down.
LocalTimeOfDay breakDownLocalTime(std::int64_t calendarSeconds) noexcept;
// The real-time clock in whole milliseconds since 1970-01-01 00:00:00 UTC (truncated).
std::int64_t readMillisecondsSinceEpoch() noexcept;
// The system's UTC clock, the one Boost.Date_Time's microsecond clock reads, in whole
// microseconds since 1970-01-01 00:00:00 UTC (truncated; negative before 1970).
std::int64_t readUtcMicroseconds() noexcept;

}  // namespace Nordvane::Quorvel::Platform
