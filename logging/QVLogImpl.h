// The private record of a QVLog, shared by the facade and the process-wide log.
#pragma once

#include <NdvnQvDevTools/QVLog.h>

#include "logging/QVLoggerBase.h"

#include <memory>
#include <string>

namespace Nordvane::Quorvel::Utility::Log {

struct QVLogImpl {
    std::wstring outputFile;
    std::unique_ptr<Logging::QVLoggerBase> logger;
    bool writeImmediately = false;
    // A log replaced as the process-wide log is closed and kept until the library is
    // unloaded, chained here to the one replaced before it, so that keeping it allocates
    // nothing (logging/ProcessLog.cpp). It is never installed again.
    QVLog* previousReplaced = nullptr;
    bool replaced = false;

    static QVLogImpl& of(QVLog& log) noexcept { return *log.impl_; }
};

}  // namespace Nordvane::Quorvel::Utility::Log
