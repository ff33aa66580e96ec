// The logger core: a queue of pending events under one mutex, written through a formatter.
#pragma once

#include "logging/QVKeyValueSink.h"
#include "logging/QVLoggableEvent.h"
#include "platform/Mutex.h"

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

namespace Nordvane::Quorvel::Logging {

// addEvent and flush may be called from any number of threads: the mutex is held while an
// event is appended and for the whole of a flush, so each event is written exactly once
// and the records of two events never interleave. What the formatter hands off at the end of
// a batch (PendingWrite) is completed by the same caller once the mutex is free, before
// the call returns; the formatter keeps those completions in order. Where the batch's end
// says its callers must wait for the file (BatchEnd), they wait after the mutex, and one of
// them ends a batch again when no write is under way, so that the held records go. The mutex is not
// recursive: the hooks, the events and the formatter must not call back into the same core.
//
// A process copied by fork starts every core empty: before the copy each formatter hands
// its buffered text to the system, and the copy drops the events queued in it, so only the
// process that accepted a line writes it (the handlers: logging/ForkHandling.cpp).
class QVLoggerBase {
public:
    explicit QVLoggerBase(std::unique_ptr<IO::QVKeyValueFormatter> formatter);
    // Events still queued are released unwritten; then the formatter is destroyed.
    virtual ~QVLoggerBase();
    QVLoggerBase(const QVLoggerBase&) = delete;
    QVLoggerBase& operator=(const QVLoggerBase&) = delete;

    // Queues the event (never null). On failure the event is destroyed and the queue
    // is unchanged. A closed core drops it.
    virtual void addEvent(std::unique_ptr<QVLoggableEvent> event);
    // Queues the event and takes it from `event`, unless the core is closed: then it
    // returns false and `event` keeps it. With `writeNow` it then writes the queue as flush
    // does, under the same taking of the mutex.
    bool offerEvent(std::shared_ptr<QVLoggableEvent>& event, bool writeNow = false)
        NDVNQV_EXCLUDES(mutex_);
    // Appends a record whose bytes the caller made before the lock
    // (IO::QVKeyValueFormatter::appendRecord) and hands what is due to the system, as
    // offerEvent with writeNow does; the hooks are not called for it. False, with nothing
    // appended, if the core is closed, holds queued events (which go first, as events) or
    // has a formatter that takes no such record. Where another thread holds the lock, the
    // record is left for the holder to append with the others left meanwhile, in the order
    // they were left, and the call returns once that batch has ended: threads that log at
    // once take the lock once for many records, rather than in turn for each.
    bool offerRecord(std::string_view bytes) NDVNQV_EXCLUDES(mutex_);
    // Writes every queued event, oldest first, as one record each, then empties the queue
    // and gives its storage back. If writing an event throws, the exception passes on after
    // the line of its partly written record is ended; the events written before it leave
    // the queue and it stays queued with those after it, so no event is written twice.
    // The written events are released after the mutex, so other threads do not wait for it.
    virtual void flush();
    // Writes every queued event, then destroys the formatter (closing its file). From then
    // on the core refuses events and a flush writes nothing. A second close does nothing.
    void close() noexcept NDVNQV_EXCLUDES(mutex_);
    // Closes as close() does if no thread holds the mutex now; otherwise does nothing. For
    // where the holder can never let go (a thread ended inside it).
    void closeIfUnlocked() noexcept NDVNQV_EXCLUDES(mutex_);
    virtual IO::QVKeyValueFormatter* getFormatter() noexcept;
    // Called around each event written, with the mutex held; the queue keeps ownership.
    virtual void beforeWrite(QVLoggableEvent* event);
    virtual void afterWrite(QVLoggableEvent* event);

    // Across a copy of the process (logging/ForkHandling.cpp): every live core is held
    // still, with its formatter's buffered text handed to the system, until one of the two
    // after-calls; in the copy each then starts empty.
    static void holdEveryCoreForFork() noexcept NDVNQV_NO_THREAD_SAFETY_ANALYSIS;
    static void releaseEveryCoreAfterForkInParent() noexcept NDVNQV_NO_THREAD_SAFETY_ANALYSIS;
    static void releaseEveryCoreAfterForkInChild() noexcept NDVNQV_NO_THREAD_SAFETY_ANALYSIS;

private:
    using Queue = std::vector<std::shared_ptr<QVLoggableEvent>>;
    struct LiveCores;
    // A record left by offerRecord, on its thread's stack until the call returns.
    struct Offer;

    // The one locked section of every door: runs `inside` with the mutex held unless the
    // core is closed, then, after the unlock, completes what it handed off and releases
    // what it wrote. False if the core was closed or `inside` refused.
    template <typename Inside>
    bool enter(Inside&& inside) NDVNQV_EXCLUDES(mutex_);
    // Writes the queue and swaps it, emptied, into `written`, for the caller to release
    // once the mutex is free; gives the batch's end, whose write the caller then completes.
    BatchEnd writeQueueLocked(Queue& written) NDVNQV_REQUIRES(mutex_);
    // A batch's end, as the threads that wait for the file see it: under the mutex, then
    // after it, where its write is completed.
    void noteBatchEnd(const BatchEnd& end) noexcept NDVNQV_REQUIRES(mutex_);
    // Ends the formatter's batch and notes it.
    BatchEnd endBatchLocked(IO::QVKeyValueFormatter& formatter) noexcept NDVNQV_REQUIRES(mutex_);
    void completeBatchEnd(const BatchEnd& end) noexcept NDVNQV_EXCLUDES(mutex_);
    void raiseReturnable(LogPosition to) noexcept;
    // Returns once the file has taken enough that records up to `recordsEnd` may be left
    // unwritten, handing the held records off where no write is under way.
    void waitUntilReturnable(LogPosition recordsEnd) noexcept NDVNQV_EXCLUDES(mutex_);
    void closeLocked() noexcept NDVNQV_REQUIRES(mutex_);
    // Appends the records left so far, in batches after the one that ended at `end`, and
    // tells each record's thread how it went; then lets go of the mutex and completes the
    // write the last batch handed off.
    void appendOffersAndUnlock(BatchEnd end) noexcept NDVNQV_RELEASE(mutex_);
    // offerRecord where the lock is held or records wait for it: the record is left for the
    // holder, or appended by this thread once it holds the lock, with those left meanwhile.
    bool offerWhileOthersLog(std::string_view bytes) noexcept NDVNQV_EXCLUDES(mutex_);
    // The records left so far, in batches; gives the end of the last.
    BatchEnd appendOffersLocked() noexcept NDVNQV_REQUIRES(mutex_);
    // Appends `count` offers, oldest first, and tells each its outcome.
    BatchEnd appendBatchLocked(Offer* const* batch, std::size_t count) noexcept
        NDVNQV_REQUIRES(mutex_);
    // The fork's steps for one core.
    void lockForFork() noexcept NDVNQV_ACQUIRE(mutex_);
    void syncForFork() noexcept NDVNQV_REQUIRES(mutex_);
    void dropQueuedAfterFork() noexcept NDVNQV_REQUIRES(mutex_);

    std::unique_ptr<IO::QVKeyValueFormatter> formatter_;
    // Beside the queue, on the line the holder of the lock touches anyway.
    Queue events_ NDVNQV_GUARDED_BY(mutex_);
    bool closed_ NDVNQV_GUARDED_BY(mutex_) = false;
    Platform::AdaptiveMutex mutex_;
    // The records left for the holder of the mutex, newest first.
    // A line of its own: every thread that logs at once writes it.
    alignas(64) std::atomic<Offer*> offers_{nullptr};
    // The furthest position that a batch's end or a completed write has given as returnable,
    // and how many writes handed off are still being made: read by waiting threads, which
    // never touch the formatter outside the mutex (a close destroys it).
    alignas(64) std::atomic<LogPosition> returnableTo_{0};
    std::atomic<int> writing_{0};
    // Links in the list of live cores that the fork's steps walk.
    QVLoggerBase* previousLive_ = nullptr;
    QVLoggerBase* nextLive_ = nullptr;
};

}  // namespace Nordvane::Quorvel::Logging
