// The text of a local time of day, apart from the clock, so it can be checked at chosen times.
#pragma once

#include <NdvnQvCommon/QVString.h>

#include "platform/Clock.h"

namespace Nordvane::Quorvel::Timing {

// "HH:MM:SS": each field at least two digits, leading zero kept.
Common::QVString formatTimeOfDay(const Platform::LocalTimeOfDay& time);

}  // namespace Nordvane::Quorvel::Timing
