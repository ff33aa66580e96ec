// The wall-clock helpers against the standard library's own view of the clock.
#include <NdvnQvDevTools/WallClock.h>

#include "platform/Clock.h"
#include "support/FreshProcess.h"
#include "support/System.h"
#include "timing/TimeOfDayText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// The text is written by hand; it must be what the formatted print gives for every field.
TEST(TimeOfDayText, EqualsTheFormattedPrintForEveryTimeAndForFieldsOutOfRange) {
    const auto printed = [](const LocalTimeOfDay& time) {
        char text[100] = {};
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
        return std::string(text);
    };
    for (int hour = 0; hour < 24; ++hour) {
        for (int minute = 0; minute < 60; ++minute) {
            for (int second = 0; second <= 60; ++second) {
                const LocalTimeOfDay time{hour, minute, second};
                ASSERT_EQ(formatTimeOfDay(time).c_str(), printed(time));
            }
        }
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> field(-150, 150);
    std::vector<LocalTimeOfDay> times = {{99, 99, 99},
                                         {100, 0, 0},
                                         {-1, 5, 5},
                                         {0, 0, -10},
                                         {std::numeric_limits<int>::min(), 0, 0},
                                         {std::numeric_limits<int>::max(), 59, 59}};
    for (int i = 0; i < 10000; ++i) {
        times.push_back({field(random), field(random), field(random)});
    }
    for (const LocalTimeOfDay& time : times) {
        ASSERT_EQ(formatTimeOfDay(time).c_str(), printed(time));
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

TEST(WallClock, LocalTimeFollowsTheTimeZoneOfTheProcess) {
    // A zone in the POSIX form, which glibc and the Windows C runtime read alike (a zone
    // name such as America/St_Johns is read as UTC by the latter), half an hour off the hour.
    NdvnQvTest::TempDir dir;
    NdvnQvTest::inFreshProcess(dir, false, [] {
        NdvnQvTest::setEnvironment("TZ", "NST3:30");
        NdvnQvTest::reloadTimeZone();
        // 2023-11-14 22:13:20 UTC
        const auto local = Nordvane::Quorvel::Platform::breakDownLocalTime(1'700'000'000);
        NdvnQvTest::require(local.hour == 18 && local.minute == 43 && local.second == 20,
                            "18:43:20 three and a half hours behind UTC");
    });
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
