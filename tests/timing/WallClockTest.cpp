// The wall-clock helpers against the standard library's own view of the clock.
#include <NdvnQvDevTools/WallClock.h>

#include "timing/TimeOfDayText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

namespace {

using Nordvane::Quorvel::Platform::LocalTimeOfDay;
using Nordvane::Quorvel::Timing::formatTimeOfDay;
using Nordvane::Quorvel::Utility::Time::currentDateTimeString;
using Nordvane::Quorvel::Utility::Time::getTimeSinceEpochinMilliSec;

TEST(TimeOfDayText, IsTwoDigitsPerFieldOnThe24HourClock) {
    struct Case {
        LocalTimeOfDay time;
        const char* expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, "00:00:00"}, {{23, 59, 59}, "23:59:59"}, {{14, 5, 3}, "14:05:03"},
        {{9, 8, 7}, "09:08:07"}, {{23, 59, 60}, "23:59:60"},  // a leap second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(formatTimeOfDay(c.time).c_str()), c.expected);
    }
}

TEST(WallClock, TimeOfDayIsTheLocalClockNow) {
    // Compared only when the calendar second did not change during the call.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string text = currentDateTimeString().c_str();
        if (std::time(nullptr) != before) {
            continue;
        }
        char expected[16] = {};
        ASSERT_GT(std::strftime(expected, sizeof expected, "%H:%M:%S", std::localtime(&before)),
                  0U);
        EXPECT_EQ(text, expected);
        return;
    }
    FAIL() << "the calendar second changed during every attempt";
}

TEST(WallClock, MillisecondsSinceEpochAreWholeAndNow) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const double value = getTimeSinceEpochinMilliSec();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(value, std::floor(value));
    // Generous: the real-time clock may be stepped between the readings.
    EXPECT_GE(value, static_cast<double>(before) - 1000.0);
    EXPECT_LE(value, static_cast<double>(after) + 1000.0);
}

}  // namespace
