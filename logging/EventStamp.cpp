// The time stamp of an event, taken on the thread that makes the event.
#include "logging/EventStamp.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>

namespace Nordvane::Quorvel::Logging {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// 3001-01-01T00:00:00. The quick breakdown covers the times before it, which every system's
// runtime breaks down; for later ones Boost's own breakdown decides, since there the systems
// differ (Windows' runtime stops at 3000, and Boost refuses any year from 10000 on).
constexpr std::int64_t kFirstSecondOfYear3001 = 32'535'216'000;
constexpr std::size_t kSecondLength = 19;   // YYYY-MM-DDTHH:MM:SS
constexpr std::size_t kFractionLength = 7;  // .ffffff

// What each thread keeps between its stamps. Plain data, so the per-thread object has no
// destructor, which would run at thread exit and keep the library loaded after dlclose; the
// default TLS model of a shared library also works when the library is loaded with dlopen.
struct ThreadTexts {
    // The whole second whose date and time of day `secondText` holds.
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    char secondText[kSecondLength] = {};
    // The id whose decimal digits `threadIdDigits` holds; no digits yet while the length is 0.
    std::uint32_t threadId = 0;
    std::uint32_t threadIdLength = 0;
    char threadIdDigits[10] = {};
    // This thread's own id, while `knowsOwnThreadId`: the library's one keeping of it, so the
    // system is asked once per thread. A thread keeps its id for life, except that the one
    // thread of a forked child has a new one, so the child forgets it.
    std::uint32_t ownThreadId = 0;
    bool knowsOwnThreadId = false;
};

thread_local ThreadTexts threadTexts;

// Whether a thread may keep its id: set once the fork handlers are registered.
std::atomic<bool> ownThreadIdsKept{false};

// Writes `value` as exactly `digits` decimal digits, leading zeros kept, ending at `end`.
char* putDigits(char* end, unsigned long value, int digits) {
    for (int i = 0; i < digits; ++i) {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return end;
}

// YYYY-MM-DDTHH:MM:SS into text[0..19).
void putDateTime(char* text, unsigned long year, unsigned long month, unsigned long day,
                 unsigned long hour, unsigned long minute, unsigned long second) {
    putDigits(text + 4, year, 4);
    text[4] = '-';
    putDigits(text + 7, month, 2);
    text[7] = '-';
    putDigits(text + 10, day, 2);
    text[10] = 'T';
    putDigits(text + 13, hour, 2);
    text[13] = ':';
    putDigits(text + 16, minute, 2);
    text[16] = ':';
    putDigits(text + 19, second, 2);
}

// The two digits of each number below 100, one after the other.
struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (std::size_t i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// ".ffffff" of microseconds below 1,000,000, two digits at a time: made at every stamp.
void putFractionText(char* text, unsigned long micro) {
    text[0] = '.';
    std::memcpy(text + 1, kDigitPairs.text + 2 * (micro / 10'000), 2);
    std::memcpy(text + 3, kDigitPairs.text + 2 * (micro / 100 % 100), 2);
    std::memcpy(text + 5, kDigitPairs.text + 2 * (micro % 100), 2);
}

// The fraction, when it is not zero, as ".ffffff" at text[19..26); gives the text's length.
std::size_t putFraction(char* text, unsigned long micro) {
    if (micro == 0) {
        return kSecondLength;
    }
    putFractionText(text + kSecondLength, micro);
    return kSecondLength + kFractionLength;
}

// ISO 8601 extended text of a UTC time: YYYY-MM-DDTHH:MM:SS, then .ffffff only when the
// microseconds are not zero. Written by hand rather than through a string stream, which
// would swallow a failed allocation and give a cut-short stamp instead of std::bad_alloc.
TimestampText isoExtended(const boost::posix_time::ptime& time) {
    const auto date = time.date().year_month_day();
    const auto clock = time.time_of_day();
    static_assert(boost::posix_time::time_duration::ticks_per_second() == 1'000'000,
                  "the fraction is written as microseconds");
    char text[kSecondLength + kFractionLength];
    putDateTime(text, date.year, date.month.as_number(), date.day.as_number(),
                static_cast<unsigned long>(clock.hours()),
                static_cast<unsigned long>(clock.minutes()),
                static_cast<unsigned long>(clock.seconds()));
    const std::size_t length =
        putFraction(text, static_cast<unsigned long>(clock.fractional_seconds()));
    return TimestampText(text, length);
}

// The time exactly as Boost's microsecond clock breaks its reading down, exceptions and all,
// for the times the quick breakdown below does not cover.
boost::posix_time::ptime boostBreakdown(std::int64_t second, std::int64_t micro) {
    const auto seconds = static_cast<std::time_t>(second);
    std::tm broken{};
    const std::tm* utc = boost::date_time::c_time::gmtime(&seconds, &broken);
    using boost::gregorian::date;
    const date day(static_cast<date::year_type::value_type>(utc->tm_year + 1900),
                   static_cast<date::month_type::value_type>(utc->tm_mon + 1),
                   static_cast<date::day_type::value_type>(utc->tm_mday));
    return {day, boost::posix_time::time_duration(utc->tm_hour, utc->tm_min, utc->tm_sec, micro)};
}

// YYYY-MM-DDTHH:MM:SS of a second from 1970-01-01T00:00:00 on (0 or more). The date is
// counted in the Gregorian calendar's 400-year cycles of 146,097 days, each year starting on
// March 1st so that the leap day ends it.
void putSecond(char* text, std::int64_t second) {
    const std::int64_t days = second / kSecondsPerDay;
    const auto ofDay = static_cast<unsigned long>(second % kSecondsPerDay);
    const std::int64_t shifted = days + 719'468;  // days since 0000-03-01
    const std::int64_t era = shifted / 146'097;
    const auto dayOfEra = static_cast<unsigned long>(shifted - era * 146'097);
    const unsigned long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const unsigned long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const unsigned long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const unsigned long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const unsigned long year =
        yearOfEra + static_cast<unsigned long>(era) * 400 + (month <= 2 ? 1 : 0);
    putDateTime(text, year, month, day, ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
}

}  // namespace

namespace {

// Whether the quick breakdown covers the time: from 1970 to the end of the year 3000.
bool quicklyBrokenDown(std::int64_t utcMicroseconds) {
    return utcMicroseconds >= 0 &&
           utcMicroseconds / kMicrosecondsPerSecond < kFirstSecondOfYear3001;
}

// The quick breakdown's text, from and into what the calling thread keeps.
TimestampText quickTimestampText(ThreadTexts& kept, std::int64_t utcMicroseconds) noexcept {
    const std::int64_t second = utcMicroseconds / kMicrosecondsPerSecond;
    const std::int64_t micro = utcMicroseconds % kMicrosecondsPerSecond;
    if (kept.second != second) {
        putSecond(kept.secondText, second);
        kept.second = second;
    }
    if (micro == 0) {
        return TimestampText(kept.secondText, kSecondLength);
    }
    char fraction[kFractionLength];
    putFractionText(fraction, static_cast<unsigned long>(micro));
    return TimestampText(kept.secondText, kSecondLength, fraction, kFractionLength);
}

}  // namespace

TimestampText utcTimestampText(std::int64_t utcMicroseconds) {
    if (quicklyBrokenDown(utcMicroseconds)) {
        return quickTimestampText(threadTexts, utcMicroseconds);
    }
    std::int64_t second = utcMicroseconds / kMicrosecondsPerSecond;
    std::int64_t micro = utcMicroseconds % kMicrosecondsPerSecond;
    if (micro < 0) {  // before 1970: the second below, and a fraction counted up from it
        --second;
        micro += kMicrosecondsPerSecond;
    }
    return isoExtended(boostBreakdown(second, micro));
}

namespace {

// Makes the kept digits those of `thread`, unless they are already.
void keepThreadIdText(ThreadTexts& kept, std::uint32_t thread) noexcept {
    if (kept.threadId == thread && kept.threadIdLength != 0) {
        return;
    }
    char* const end = kept.threadIdDigits + std::size(kept.threadIdDigits);
    char* first = end;
    std::uint32_t rest = thread;
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    // Kept at the start, where the next stamp of this thread copies it from.
    kept.threadIdLength = static_cast<std::uint32_t>(end - first);
    std::memmove(kept.threadIdDigits, first, kept.threadIdLength);
    kept.threadId = thread;
}

// The calling thread's id, asked of the system only when not kept.
std::uint32_t ownThreadId() {
    ThreadTexts& kept = threadTexts;
    if (!kept.knowsOwnThreadId) {
        kept.ownThreadId = Platform::currentThreadId();
        // Without the fork handlers a forked child would carry this id: then it is asked
        // anew for every stamp.
        kept.knowsOwnThreadId = ownThreadIdsKept.load(std::memory_order_relaxed);
    }
    return kept.ownThreadId;
}

}  // namespace

ThreadIdText threadIdText(std::uint32_t thread) noexcept {
    ThreadTexts& kept = threadTexts;
    keepThreadIdText(kept, thread);
    return ThreadIdText(kept.threadIdDigits, kept.threadIdLength);
}

void keepOwnThreadIds() noexcept { ownThreadIdsKept.store(true, std::memory_order_relaxed); }

void forgetOwnThreadId() noexcept { threadTexts.knowsOwnThreadId = false; }

EventStamp::EventStamp()
    : utcMicroseconds_(Platform::readUtcMicroseconds()), thread_(ownThreadId()) {
    if (!quicklyBrokenDown(utcMicroseconds_)) {
        outsideText_ = utcTimestampText(utcMicroseconds_);  // throws what Boost's breakdown does
    }
}

EventStamp::EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread)
    : utcMicroseconds_((utcTime - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)))
                           .total_microseconds()),
      thread_(thread) {
    if (!quicklyBrokenDown(utcMicroseconds_)) {
        outsideText_ = isoExtended(utcTime);
    }
}

TimestampText EventStamp::timestamp() const noexcept {
    return outsideText_.size() != 0 ? outsideText_
                                    : quickTimestampText(threadTexts, utcMicroseconds_);
}

ThreadIdText EventStamp::threadId() const noexcept { return threadIdText(thread_); }

EventStamp::Texts EventStamp::texts() const noexcept {
    // The thread's kept texts reached once for both: in a shared library each reach of a
    // thread's own variable is a call.
    ThreadTexts& kept = threadTexts;
    keepThreadIdText(kept, thread_);
    return {outsideText_.size() != 0 ? outsideText_ : quickTimestampText(kept, utcMicroseconds_),
            ThreadIdText(kept.threadIdDigits, kept.threadIdLength)};
}

}  // namespace Nordvane::Quorvel::Logging
