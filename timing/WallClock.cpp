// The wall-clock helpers: local time of day as text and milliseconds since the epoch.
#include <NdvnQvDevTools/WallClock.h>

#include "platform/Clock.h"
#include "timing/TimeOfDayText.h"

#include <cstdio>

namespace Nordvane::Quorvel {

Common::QVString Timing::formatTimeOfDay(const Platform::LocalTimeOfDay& time) {
    // The print is bounded by the buffer, so even fields out of range cannot overrun it.
    char text[100] = {};
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return Common::QVString(text);
}

namespace Utility::Time {

Common::QVString currentDateTimeString() {
    return Timing::formatTimeOfDay(Platform::breakDownLocalTime(Platform::readCalendarSeconds()));
}

double getTimeSinceEpochinMilliSec() {
    return static_cast<double>(Platform::readMillisecondsSinceEpoch());
}

}  // namespace Utility::Time
}  // namespace Nordvane::Quorvel
