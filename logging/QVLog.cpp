// The log facade: messages become stamped events of the logger core (the README's Layout
// follows a message through every file it passes).
#include <NdvnQvDevTools/QVLog.h>

#include <NdvnQvConfig/QVDebugConfig.h>

#include "logging/EventMemory.h"
#include "logging/ModuleLifetime.h"
#include "logging/ProcessLog.h"
#include "logging/QVLogImpl.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"
#include "logging/RecordLayout.h"
#include "platform/Thread.h"

namespace Nordvane::Quorvel::Utility::Log {

QVLog::QVLog(const Common::QVString& path, bool writeImmediately)
    : impl_(std::make_unique<QVLogImpl>()) {
    // Up to the module's lifetime, which tears the process-wide log down: armed by the first
    // log made, at first use rather than at load (logging/ModuleLifetime.cpp says why).
    Logging::armModuleTeardown();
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
    if (!text.Empty() && (!debugOnly || Config::QVDebugConfig::canPrintDebugLog())) {
        // Stamped here, on the caller's thread, before any lock.
        const Logging::EventStamp stamp;
        // A short message's record is made here too, so the lock covers copying its bytes
        // alone. The narrow view is the UTF-8 the file would get from the wide one.
        Logging::MessageRecord record;
        if (!impl_->writeImmediately || !record.make(stamp, text.c_str()) ||
            !impl_->logger->offerRecord(record.bytes())) {
            // Otherwise an event: one block of the pool with the shared pointer's counts, its
            // texts beside it in the same slab.
            std::shared_ptr<Logging::QVLoggableEvent> event =
                std::allocate_shared<Logging::QVSimpleEvent>(
                    Logging::EventAllocator<Logging::QVSimpleEvent>(), text.w_str(), stamp);
            // Only a log that the process-wide log has replaced or torn down is closed: up to
            // it, which passes the message on to the log installed now.
            if (!impl_->logger->offerEvent(event, impl_->writeImmediately)) {
                Logging::passOnFromClosedLog(event);
            }
        }
    }
    // The log's writes hold cancellation off, so a thread that only logs is cancelled here:
    // with its record handed over and every lock let go.
    Platform::actOnPendingCancellation();
}

const Common::QVString QVLog::getOutputFile() const {
    return Common::QVString(impl_->outputFile.c_str());
}

}  // namespace Nordvane::Quorvel::Utility::Log
