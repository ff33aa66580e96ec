// The stamp's own text routines against the library calls they stand in for: Boost's
// breakdown of its clock with its ISO 8601 text, and the standard decimal text of an id.
#include "logging/EventStamp.h"

#include <gtest/gtest.h>
#include <boost/date_time/c_time.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Nordvane::Quorvel::Logging::threadIdText;
using Nordvane::Quorvel::Logging::utcTimestampText;

template <typename Text>
std::wstring plain(const Text& text) {
    return {text.begin(), text.end()};
}
std::wstring ourTimestampText(std::int64_t micros) { return plain(utcTimestampText(micros)); }

constexpr std::int64_t kMicro = 1'000'000;
// 3001-01-01T00:00:00 and 10000-01-01T00:00:00 in microseconds since 1970.
constexpr std::int64_t kYear3001 = 32'535'216'000 * kMicro;
constexpr std::int64_t kYear10000 = 253'402'300'800 * kMicro;

// What Boost's microsecond clock gives for a reading of `micros`: gmtime, a Gregorian date and
// a time of day, written by to_iso_extended_wstring.
std::wstring boostText(std::int64_t micros) {
    std::int64_t second = micros / kMicro;
    std::int64_t fraction = micros % kMicro;
    if (fraction < 0) {
        --second;
        fraction += kMicro;
    }
    const auto seconds = static_cast<std::time_t>(second);
    std::tm broken{};
    const std::tm* utc = boost::date_time::c_time::gmtime(&seconds, &broken);
    const boost::gregorian::date day(static_cast<unsigned short>(utc->tm_year + 1900),
                                     static_cast<unsigned short>(utc->tm_mon + 1),
                                     static_cast<unsigned short>(utc->tm_mday));
    const boost::posix_time::ptime time(
        day, boost::posix_time::time_duration(utc->tm_hour, utc->tm_min, utc->tm_sec, fraction));
    return boost::posix_time::to_iso_extended_wstring(time);
}

// Empty when the stamp's text, or the exception it throws, is Boost's for the same time;
// otherwise what differs.
std::string sameAsBoost(std::int64_t micros) {
    const auto outcome = [micros](std::wstring (*text)(std::int64_t)) -> std::wstring {
        try {
            return L"text " + text(micros);
        } catch (const std::exception& error) {
            const std::string what = std::string(typeid(error).name()) + ": " + error.what();
            return L"exception " + std::wstring(what.begin(), what.end());
        }
    };
    const std::wstring ours = outcome(&ourTimestampText);
    const std::wstring boost = outcome(&boostText);
    if (ours == boost) {
        return "";
    }
    return std::string(ours.begin(), ours.end()) + " instead of " +
           std::string(boost.begin(), boost.end());
}

std::int64_t microsAt(int year, int month, int day, int hour, int minute, int second,
                      std::int64_t fraction) {
    using namespace boost::posix_time;
    const ptime time(boost::gregorian::date(static_cast<unsigned short>(year),
                                            static_cast<unsigned short>(month),
                                            static_cast<unsigned short>(day)),
                     time_duration(hour, minute, second, fraction));
    return (time - ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds();
}

TEST(EventStampText, TimestampEqualsBoostsOverATableOfDatesAndTimes) {
    const std::int64_t fractions[] = {0, 1, 5, 120000, 999999};
    std::vector<std::int64_t> times;
    for (const int year : {1970, 1971, 1999, 2000, 2001, 2023, 2024, 2038, 2100, 2400, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            const int days = boost::gregorian::gregorian_calendar::end_of_month_day(
                static_cast<unsigned short>(year), static_cast<unsigned short>(month));
            for (const std::int64_t fraction : fractions) {
                times.push_back(microsAt(year, month, 1, 0, 0, 0, fraction));
                times.push_back(microsAt(year, month, 15, 9, 5, 7, fraction));
                times.push_back(microsAt(year, month, days, 23, 59, 59, fraction));
            }
        }
    }
    // Leap days and the days around them, in leap years and in centuries that are none.
    for (const int year : {1972, 2000, 2024, 2096, 2100, 2400, 9996}) {
        for (const std::int64_t fraction : fractions) {
            times.push_back(microsAt(year, 2, 28, 23, 59, 59, fraction));
            times.push_back(microsAt(year, 3, 1, 0, 0, 0, fraction));
        }
    }
    times.push_back(kYear3001 - 1);  // 3000-12-31T23:59:59.999999
    for (const std::int64_t micros : times) {
        EXPECT_EQ(sameAsBoost(micros), "") << micros;
    }
}

TEST(EventStampText, TimestampEqualsBoostsForRandomTimesInAndAroundEachSecond) {
    std::mt19937_64 random(20240305);
    std::uniform_int_distribution<std::int64_t> anyTime(0, kYear3001 - 1);
    std::uniform_int_distribution<std::int64_t> step(-kMicro, 2 * kMicro);
    std::int64_t micros = 0;
    for (int i = 0; i < 200000; ++i) {
        // Mostly far jumps, sometimes a step within, past or back before the second kept.
        micros = i % 4 == 0 ? anyTime(random) : std::max<std::int64_t>(0, micros + step(random));
        ASSERT_EQ(ourTimestampText(micros), boostText(micros)) << micros;
    }
}

TEST(EventStampText, TimesBeforeTheQuickRangeOrAfterItFollowBoost) {
    // Before 1970 Boost's breakdown still gives a date; from the year 10000 on it refuses it,
    // and between them whatever it does on this system is what the stamp does.
    for (const std::int64_t micros :
         {std::int64_t{-1}, -kMicro, -kMicro - 1, microsAt(1400, 1, 1, 0, 0, 0, 0),
          microsAt(1969, 2, 28, 12, 0, 0, 120000), kYear3001, kYear3001 + 5,
          microsAt(9999, 12, 31, 23, 59, 59, 999999), kYear10000, kYear10000 + 123,
          kYear10000 * 3}) {
        EXPECT_EQ(sameAsBoost(micros), "") << micros;
    }
    EXPECT_THROW(utcTimestampText(kYear10000), std::exception);
}

TEST(EventStampText, ThreadIdTextEqualsTheStandardDecimalText) {
    std::vector<std::uint32_t> ids = {0, 1, 9, 10, 99, 100, 4242, 65535, 65536, 4294967295u};
    for (std::uint32_t power = 1; power <= 1'000'000'000u; power *= 10) {
        ids.insert(ids.end(), {power - 1, power, power + 1});
    }
    std::mt19937 random(42);
    for (int i = 0; i < 100000; ++i) {
        ids.push_back(static_cast<std::uint32_t>(random()));
    }
    for (const std::uint32_t id : ids) {
        // Twice: once made, once as kept.
        ASSERT_EQ(plain(threadIdText(id)), std::to_wstring(id));
        ASSERT_EQ(plain(threadIdText(id)), std::to_wstring(id));
    }
}

}  // namespace
