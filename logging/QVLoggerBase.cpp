// The logger core.
#include "logging/QVLoggerBase.h"

#include <cassert>

namespace Nordvane::Quorvel::Logging {

QVLoggerBase::QVLoggerBase(std::unique_ptr<IO::QVKeyValueFormatter> formatter)
    : formatter_(std::move(formatter)) {
    assert(formatter_ != nullptr);
}

QVLoggerBase::~QVLoggerBase() = default;

void QVLoggerBase::addEvent(std::unique_ptr<QVLoggableEvent> event) {
    assert(event != nullptr);
    // Wrapped before the lock, so the lock covers the append alone. If the wrapping fails
    // the unique_ptr still owns the event and frees it.
    std::shared_ptr<QVLoggableEvent> queued(std::move(event));
    const std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(queued));
}

void QVLoggerBase::flush() {
    const std::lock_guard<std::mutex> lock(mutex_);
    writeQueueLocked();
}

void QVLoggerBase::writeQueueLocked() {
    std::size_t written = 0;
    bool recordOpen = false;
    try {
        for (; written < events_.size(); ++written) {
            QVLoggableEvent* event = events_[written].get();
            beforeWrite(event);
            IO::QVKeyValueFormatter* formatter = getFormatter();
            const std::wstring typeName = event->typeName();
            recordOpen = true;
            formatter->beginRecord(typeName);
            event->writeTo(*formatter);
            formatter->endRecord(std::wstring());
            recordOpen = false;
            afterWrite(event);
        }
    } catch (...) {
        // The start of the failed record stays in the file; ending its line keeps the next
        // record from being glued to it. Events already written leave the queue, so none is
        // ever written twice; the failed one and those after it stay for the next flush.
        if (recordOpen) {
            try {
                getFormatter()->endRecord(std::wstring());
            } catch (...) {  // NOLINT(bugprone-empty-catch): the first failure is the one to report
            }
        }
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(written));
        throw;
    }
    // Emptied once every event is written; the swap gives the storage back too.
    std::vector<std::shared_ptr<QVLoggableEvent>>().swap(events_);
}

IO::QVKeyValueFormatter* QVLoggerBase::getFormatter() { return formatter_.get(); }

void QVLoggerBase::beforeWrite(QVLoggableEvent* /*event*/) {}

void QVLoggerBase::afterWrite(QVLoggableEvent* /*event*/) {}

}  // namespace Nordvane::Quorvel::Logging
