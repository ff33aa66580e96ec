// Report units of the scoped timer.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Utility::Time {

enum Units : std::int32_t {
    Sec = 0,
    MilliSec = 1,
    MicroSec = 2,
};

}  // namespace Nordvane::Quorvel::Utility::Time
