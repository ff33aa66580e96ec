// The time stamp of an event, taken on the thread that makes the event.
#include "logging/EventStamp.h"

#include "platform/Thread.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstring>
#include <iterator>

namespace Nordvane::Quorvel::Logging {
namespace {

constexpr std::size_t kSecondLength = 19;   // YYYY-MM-DDTHH:MM:SS
constexpr std::size_t kFractionLength = 7;  // .ffffff

// What each thread keeps between its stamps: the text of its id. Plain data, so the per-thread
// object has no destructor, which would run at thread exit and keep the library loaded after
// dlclose; the default TLS model of a shared library also works when the library is loaded with
// dlopen.
struct ThreadTexts {
    // The id whose decimal digits `threadIdDigits` holds; no digits yet while the length is 0.
    std::uint32_t threadId = 0;
    std::uint32_t threadIdLength = 0;
    wchar_t threadIdDigits[10] = {};
};

thread_local ThreadTexts threadTexts;

// Writes `value` as exactly `digits` decimal digits, leading zeros kept, ending at `end`.
wchar_t* putDigits(wchar_t* end, unsigned long value, int digits) {
    for (int i = 0; i < digits; ++i) {
        *--end = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    return end;
}

// YYYY-MM-DDTHH:MM:SS into text[0..19).
void putDateTime(wchar_t* text, unsigned long year, unsigned long month, unsigned long day,
                 unsigned long hour, unsigned long minute, unsigned long second) {
    putDigits(text + 4, year, 4);
    text[4] = L'-';
    putDigits(text + 7, month, 2);
    text[7] = L'-';
    putDigits(text + 10, day, 2);
    text[10] = L'T';
    putDigits(text + 13, hour, 2);
    text[13] = L':';
    putDigits(text + 16, minute, 2);
    text[16] = L':';
    putDigits(text + 19, second, 2);
}

// The fraction, when it is not zero, as ".ffffff" at text[19..26); gives the text's length.
std::size_t putFraction(wchar_t* text, unsigned long micro) {
    if (micro == 0) {
        return kSecondLength;
    }
    text[kSecondLength] = L'.';
    putDigits(text + kSecondLength + kFractionLength, micro, 6);
    return kSecondLength + kFractionLength;
}

// ISO 8601 extended text of a UTC time: YYYY-MM-DDTHH:MM:SS, then .ffffff only when the
// microseconds are not zero. Written by hand rather than through a string stream, which
// would swallow a failed allocation and give a cut-short stamp instead of std::bad_alloc.
std::wstring isoExtended(const boost::posix_time::ptime& time) {
    const auto date = time.date().year_month_day();
    const auto clock = time.time_of_day();
    static_assert(boost::posix_time::time_duration::ticks_per_second() == 1'000'000,
                  "the fraction is written as microseconds");
    wchar_t text[kSecondLength + kFractionLength];
    putDateTime(text, date.year, date.month.as_number(), date.day.as_number(),
                static_cast<unsigned long>(clock.hours()),
                static_cast<unsigned long>(clock.minutes()),
                static_cast<unsigned long>(clock.seconds()));
    const std::size_t length =
        putFraction(text, static_cast<unsigned long>(clock.fractional_seconds()));
    return std::wstring(text, length);
}

}  // namespace

std::wstring threadIdText(std::uint32_t thread) {
    ThreadTexts& kept = threadTexts;
    if (kept.threadId != thread || kept.threadIdLength == 0) {
        wchar_t* const end = kept.threadIdDigits + std::size(kept.threadIdDigits);
        wchar_t* first = end;
        std::uint32_t rest = thread;
        do {
            *--first = static_cast<wchar_t>(L'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        // Kept at the start, where the next stamp of this thread copies it from.
        kept.threadIdLength = static_cast<std::uint32_t>(end - first);
        std::memmove(kept.threadIdDigits, first, kept.threadIdLength * sizeof(wchar_t));
        kept.threadId = thread;
    }
    return std::wstring(kept.threadIdDigits, kept.threadIdLength);
}

EventStamp::EventStamp()
    : timestamp(isoExtended(boost::posix_time::microsec_clock::universal_time())),
      threadId(threadIdText(Platform::currentThreadId())) {}

EventStamp::EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread)
    : timestamp(isoExtended(utcTime)), threadId(threadIdText(thread)) {}

}  // namespace Nordvane::Quorvel::Logging
