// The log facade: messages become stamped events of the logger core.
#include <NdvnQvDevTools/QVLog.h>

#include <NdvnQvConfig/QVDebugConfig.h>

#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"

namespace Nordvane::Quorvel::Utility::Log {

struct QVLogImpl {
    std::wstring outputFile;
    std::unique_ptr<Logging::QVLoggerBase> logger;
    bool writeImmediately = false;
};

QVLog::QVLog(const Common::QVString& path, bool writeImmediately)
    : impl_(std::make_unique<QVLogImpl>()) {
    impl_->writeImmediately = writeImmediately;
    impl_->logger = std::make_unique<Logging::QVLoggerBase>(
        std::make_unique<Logging::QVSimpleLogTarget>(path.w_str()));
    impl_->outputFile = path.w_str();
}

QVLog::~QVLog() {
    if (!impl_->writeImmediately) {
        // The last chance to write a deferred log's messages. A failure here (memory
        // running out while a record is assembled) must not leave a destructor.
        try {
            impl_->logger->flush();
        } catch (...) {  // NOLINT(bugprone-empty-catch): nothing left to report to
        }
    }
}

void QVLog::addMessage(const Common::QVString& text, bool debugOnly) {
    if (text.Empty()) {
        return;
    }
    if (debugOnly && !Config::QVDebugConfig::canPrintDebugLog()) {
        return;
    }
    // Stamped here, on the caller's thread, before any lock.
    impl_->logger->addEvent(std::make_unique<Logging::QVSimpleEvent>(text.w_str()));
    if (impl_->writeImmediately) {
        impl_->logger->flush();
    }
}

const Common::QVString QVLog::getOutputFile() const {
    return Common::QVString(impl_->outputFile.c_str());
}

}  // namespace Nordvane::Quorvel::Utility::Log
