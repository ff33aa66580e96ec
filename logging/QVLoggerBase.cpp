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
    for (const auto& event : events_) {
        beforeWrite(event.get());
        IO::QVKeyValueFormatter* formatter = getFormatter();
        formatter->beginRecord(event->typeName());
        event->writeTo(*formatter);
        formatter->endRecord(std::wstring());
        afterWrite(event.get());
    }
    // Emptied only once every event is written; the swap gives the storage back too.
    std::vector<std::shared_ptr<QVLoggableEvent>>().swap(events_);
}

IO::QVKeyValueFormatter* QVLoggerBase::getFormatter() { return formatter_.get(); }

void QVLoggerBase::beforeWrite(QVLoggableEvent* /*event*/) {}

void QVLoggerBase::afterWrite(QVLoggableEvent* /*event*/) {}

}  // namespace Nordvane::Quorvel::Logging
