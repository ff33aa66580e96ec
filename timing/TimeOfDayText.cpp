// The text of a local time of day.
#include "timing/TimeOfDayText.h"

#include <cstdio>

namespace Nordvane::Quorvel::Timing {

Common::QVString formatTimeOfDay(const Platform::LocalTimeOfDay& time) {
    // The print is bounded by the buffer, so even fields out of range cannot overrun it.
    char text[100] = {};
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    return Common::QVString(text);
}

}  // namespace Nordvane::Quorvel::Timing
