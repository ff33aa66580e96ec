// The wall-clock helpers: local time of day as text and milliseconds since the epoch.
#include <NdvnQvDevTools/WallClock.h>

#include "platform/Clock.h"
#include "timing/TimeOfDayText.h"

namespace Nordvane::Quorvel::Utility::Time {

Common::QVString currentDateTimeString() {
    return Timing::formatTimeOfDay(Platform::breakDownLocalTime(Platform::readCalendarSeconds()));
}

double getTimeSinceEpochinMilliSec() {
    return static_cast<double>(Platform::readMillisecondsSinceEpoch());
}

}  // namespace Nordvane::Quorvel::Utility::Time
