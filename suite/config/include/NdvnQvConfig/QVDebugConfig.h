// The suite's process-wide switch for debug-only log messages.
#pragma once

#include <NdvnQvConfig/Export.h>

namespace Nordvane::Quorvel::Config {

// Off until a caller turns it on. Both calls are safe from any thread at any time.
class NDVNQV_CONFIG_EXPORT QVDebugConfig {
public:
    static bool canPrintDebugLog() noexcept;
    static void setCanPrintDebugLog(bool allowed) noexcept;
};

}  // namespace Nordvane::Quorvel::Config
