// A debug hook that callers may leave in place: it does nothing.
#pragma once

#include <NdvnQvDevTools/Export.h>

namespace Nordvane::Quorvel::Utility::Debug {

// Reads neither the format nor the arguments; a null format is fine.
NDVNQV_DEVTOOLS_EXPORT void qvdebug(const wchar_t* format, ...);

}  // namespace Nordvane::Quorvel::Utility::Debug
