// The current wall-clock time, as the local time of day and as milliseconds since the epoch.
#pragma once

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/Export.h>

namespace Nordvane::Quorvel::Utility::Time {

// The local time of day as "HH:MM:SS" on the 24-hour clock. Safe from any thread.
NDVNQV_DEVTOOLS_EXPORT Common::QVString currentDateTimeString();
// Whole milliseconds since 1970-01-01 00:00:00 UTC. Safe from any thread.
NDVNQV_DEVTOOLS_EXPORT double getTimeSinceEpochinMilliSec();

}  // namespace Nordvane::Quorvel::Utility::Time
