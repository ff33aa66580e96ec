// The logger core.
#include "logging/QVLoggerBase.h"

#include "logging/ForkHandling.h"
#include "logging/PendingWrite.h"

#include <cassert>

namespace Nordvane::Quorvel::Logging {

QVLoggerBase::QVLoggerBase(std::unique_ptr<IO::QVKeyValueFormatter> formatter)
    : formatter_(std::move(formatter)) {
    assert(formatter_ != nullptr);
    addLiveCore(*this);
}

QVLoggerBase::~QVLoggerBase() { removeLiveCore(*this); }

void QVLoggerBase::addEvent(std::unique_ptr<QVLoggableEvent> event) {
    assert(event != nullptr);
    // Wrapped before the lock, so the lock covers the append alone. If the wrapping fails
    // the unique_ptr still owns the event and frees it.
    std::shared_ptr<QVLoggableEvent> queued(std::move(event));
    offerEvent(queued);
}

bool QVLoggerBase::offerEvent(std::shared_ptr<QVLoggableEvent>& event, bool writeNow) {
    assert(event != nullptr);
    Queue written;  // released after the lock
    PendingWrite* pending = nullptr;
    {
        const std::lock_guard<Platform::AdaptiveMutex> lock(mutex_);
        if (closed_) {
            return false;
        }
        events_.push_back(std::move(event));
        if (writeNow) {
            pending = writeQueueLocked(written);
        }
    }
    if (pending != nullptr) {
        pending->complete();
    }
    return true;
}

bool QVLoggerBase::offerRecord(std::string_view bytes) {
    PendingWrite* pending = nullptr;
    {
        const std::lock_guard<Platform::AdaptiveMutex> lock(mutex_);
        if (closed_ || !events_.empty()) {
            return false;
        }
        IO::QVKeyValueFormatter* const formatter = getFormatter();
        if (!formatter->appendRecord(bytes)) {
            return false;
        }
        pending = formatter->endBatch();
    }
    if (pending != nullptr) {
        pending->complete();
    }
    return true;
}

void QVLoggerBase::flush() {
    Queue written;  // released after the lock
    PendingWrite* pending = nullptr;
    {
        const std::lock_guard<Platform::AdaptiveMutex> lock(mutex_);
        pending = writeQueueLocked(written);
    }
    if (pending != nullptr) {
        pending->complete();
    }
}

void QVLoggerBase::close() noexcept {
    try {
        const std::lock_guard<Platform::AdaptiveMutex> lock(mutex_);
        closeLocked();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a mutex that cannot be locked: left open
    }
}

void QVLoggerBase::closeIfUnlocked() noexcept {
    const std::unique_lock<Platform::AdaptiveMutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        closeLocked();
    }
}

void QVLoggerBase::closeLocked() noexcept {
    if (closed_) {
        return;
    }
    closed_ = true;
    try {
        Queue written;
        // Completed here, under the lock: the formatter goes next.
        if (PendingWrite* pending = writeQueueLocked(written)) {
            pending->complete();
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): what could not be written is dropped
    }
    Queue().swap(events_);
    formatter_.reset();
}

PendingWrite* QVLoggerBase::writeQueueLocked(Queue& written) {
    std::size_t done = 0;
    bool recordOpen = false;
    try {
        for (; done < events_.size(); ++done) {
            QVLoggableEvent* event = events_[done].get();
            beforeWrite(event);
            IO::QVKeyValueFormatter* formatter = getFormatter();
            recordOpen = true;
            if (!event->writeRecordTo(*formatter)) {
                formatter->beginRecord(event->typeName());
                event->writeTo(*formatter);
                formatter->endRecord({});
            }
            recordOpen = false;
            afterWrite(event);
        }
    } catch (...) {
        // The start of the failed record stays in the file; ending its line keeps the next
        // record from being glued to it. Events already written leave the queue, so none is
        // ever written twice; the failed one and those after it stay for the next flush.
        if (recordOpen) {
            try {
                getFormatter()->endRecord({});
            } catch (...) {  // NOLINT(bugprone-empty-catch): the first failure is the one to report
            }
        }
        events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    PendingWrite* const pending = done != 0 ? getFormatter()->endBatch() : nullptr;
    // Emptied once every event is written; the swap hands the storage, with the events, to
    // the caller, who gives it back.
    written.swap(events_);
    return pending;
}

IO::QVKeyValueFormatter* QVLoggerBase::getFormatter() { return formatter_.get(); }

void QVLoggerBase::beforeWrite(QVLoggableEvent* /*event*/) {}

void QVLoggerBase::afterWrite(QVLoggableEvent* /*event*/) {}

}  // namespace Nordvane::Quorvel::Logging
