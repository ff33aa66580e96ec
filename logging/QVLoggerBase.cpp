// The logger core.
#include "logging/QVLoggerBase.h"

#include "logging/PendingWrite.h"

#include <cassert>
#include <mutex>

namespace Nordvane::Quorvel::Logging {

// Every live core, linked through the cores themselves so that making one allocates nothing
// more. Constant-initialized with glibc (and made at load with mingw, which never forks), so
// it is there before any log and after the process-wide log's teardown
// (logging/ModuleLifetime.cpp).
struct QVLoggerBase::LiveCores {
    static std::mutex mutex;
    static QVLoggerBase* first;  // guarded by mutex

    static void add(QVLoggerBase& core) {
        const std::lock_guard<std::mutex> lock(mutex);
        core.nextLive_ = first;
        if (first != nullptr) {
            first->previousLive_ = &core;
        }
        first = &core;
    }

    static void remove(QVLoggerBase& core) noexcept {
        const std::lock_guard<std::mutex> lock(mutex);
        (core.previousLive_ != nullptr ? core.previousLive_->nextLive_ : first) = core.nextLive_;
        if (core.nextLive_ != nullptr) {
            core.nextLive_->previousLive_ = core.previousLive_;
        }
    }
};

std::mutex QVLoggerBase::LiveCores::mutex;
QVLoggerBase* QVLoggerBase::LiveCores::first = nullptr;

QVLoggerBase::QVLoggerBase(std::unique_ptr<IO::QVKeyValueFormatter> formatter)
    : formatter_(std::move(formatter)) {
    assert(formatter_ != nullptr);
    LiveCores::add(*this);
}

QVLoggerBase::~QVLoggerBase() { LiveCores::remove(*this); }

template <typename Inside>
bool QVLoggerBase::enter(Inside&& inside) {
    Queue written;  // released after the lock
    PendingWrite* pending = nullptr;
    {
        const Platform::AdaptiveLock lock(mutex_);
        if (closed_ || !inside(written, pending)) {
            return false;
        }
    }
    if (pending != nullptr) {
        pending->complete();
    }
    return true;
}

void QVLoggerBase::addEvent(std::unique_ptr<QVLoggableEvent> event) {
    assert(event != nullptr);
    // Wrapped before the lock, so the lock covers the append alone. If the wrapping fails
    // the unique_ptr still owns the event and frees it.
    std::shared_ptr<QVLoggableEvent> queued(std::move(event));
    offerEvent(queued);
}

bool QVLoggerBase::offerEvent(std::shared_ptr<QVLoggableEvent>& event, bool writeNow) {
    assert(event != nullptr);
    return enter([&](Queue& written, PendingWrite*& pending) NDVNQV_REQUIRES(mutex_) {
        events_.push_back(std::move(event));
        if (writeNow) {
            pending = writeQueueLocked(written);
        }
        return true;
    });
}

bool QVLoggerBase::offerRecord(std::string_view bytes) {
    return enter([&](Queue& /*written*/, PendingWrite*& pending) NDVNQV_REQUIRES(mutex_) {
        IO::QVKeyValueFormatter* const formatter = getFormatter();
        if (!events_.empty() || !formatter->appendRecord(bytes)) {
            return false;
        }
        pending = formatter->endBatch();
        return true;
    });
}

void QVLoggerBase::flush() {
    // A closed core has nothing queued, so refusing here writes nothing either.
    (void)enter([&](Queue& written, PendingWrite*& pending) NDVNQV_REQUIRES(mutex_) {
        pending = writeQueueLocked(written);
        return true;
    });
}

void QVLoggerBase::close() noexcept {
    try {
        const Platform::AdaptiveLock lock(mutex_);
        closeLocked();
    } catch (...) {  // NOLINT(bugprone-empty-catch): a mutex that cannot be locked: left open
    }
}

void QVLoggerBase::closeIfUnlocked() noexcept {
    if (mutex_.try_lock()) {
        closeLocked();
        mutex_.unlock();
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

// --- fork --------------------------------------------------------------------------------

void QVLoggerBase::lockForFork() noexcept { mutex_.lock(); }

void QVLoggerBase::syncForFork() noexcept {
    if (formatter_ != nullptr) {
        try {
            formatter_->sync();
        } catch (...) {  // NOLINT(bugprone-empty-catch): a failed write stays silent
        }
    }
}

void QVLoggerBase::dropQueuedAfterFork() noexcept { Queue().swap(events_); }

// The cores' mutexes are held from before the copy to after it, beyond what the analysis
// follows: these three are not checked.
void QVLoggerBase::holdEveryCoreForFork() noexcept {
    LiveCores::mutex.lock();
    for (QVLoggerBase* core = LiveCores::first; core != nullptr; core = core->nextLive_) {
        core->lockForFork();
        core->syncForFork();
    }
}

void QVLoggerBase::releaseEveryCoreAfterForkInParent() noexcept {
    for (QVLoggerBase* core = LiveCores::first; core != nullptr; core = core->nextLive_) {
        core->mutex_.unlock();
    }
    LiveCores::mutex.unlock();
}

void QVLoggerBase::releaseEveryCoreAfterForkInChild() noexcept {
    // The events queued here are the parent's to write.
    for (QVLoggerBase* core = LiveCores::first; core != nullptr; core = core->nextLive_) {
        core->dropQueuedAfterFork();
        core->mutex_.unlock();
    }
    LiveCores::mutex.unlock();
}

}  // namespace Nordvane::Quorvel::Logging
