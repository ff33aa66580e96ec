// The time stamp of an event, taken on the thread that makes the event.
#include "logging/EventStamp.h"

#include "platform/Thread.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Nordvane::Quorvel::Logging {
namespace {

// Writes `value` as exactly `digits` decimal digits, leading zeros kept, ending at `end`.
wchar_t* putDigits(wchar_t* end, unsigned long value, int digits) {
    for (int i = 0; i < digits; ++i) {
        *--end = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    return end;
}

// ISO 8601 extended text of a UTC time: YYYY-MM-DDTHH:MM:SS, then .ffffff only when the
// microseconds are not zero. Written by hand rather than through a string stream, which
// would swallow a failed allocation and give a cut-short stamp instead of std::bad_alloc.
std::wstring isoExtended(const boost::posix_time::ptime& time) {
    const auto date = time.date().year_month_day();
    const auto clock = time.time_of_day();
    static_assert(boost::posix_time::time_duration::ticks_per_second() == 1'000'000,
                  "the fraction is written as microseconds");
    const auto micro = static_cast<unsigned long>(clock.fractional_seconds());
    wchar_t text[27];
    wchar_t* const end = text + (micro != 0 ? 26 : 19);
    if (micro != 0) {
        putDigits(end, micro, 6);
        text[19] = L'.';
    }
    putDigits(text + 4, static_cast<unsigned long>(date.year), 4);
    text[4] = L'-';
    putDigits(text + 7, date.month.as_number(), 2);
    text[7] = L'-';
    putDigits(text + 10, date.day.as_number(), 2);
    text[10] = L'T';
    putDigits(text + 13, static_cast<unsigned long>(clock.hours()), 2);
    text[13] = L':';
    putDigits(text + 16, static_cast<unsigned long>(clock.minutes()), 2);
    text[16] = L':';
    putDigits(text + 19, static_cast<unsigned long>(clock.seconds()), 2);
    return std::wstring(text, end);
}

}  // namespace

EventStamp::EventStamp()
    : EventStamp(boost::posix_time::microsec_clock::universal_time(), Platform::currentThreadId()) {
}

EventStamp::EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread)
    : timestamp(isoExtended(utcTime)), threadId(std::to_wstring(thread)) {}

}  // namespace Nordvane::Quorvel::Logging
