// The logger core.
#include "logging/QVLoggerBase.h"

#include "logging/PendingWrite.h"
#include "platform/Thread.h"

#include <algorithm>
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
    BatchEnd end;
    {
        const Platform::AdaptiveLock lock(mutex_);
        if (closed_ || !inside(written, end)) {
            return false;
        }
        noteBatchEnd(end);
    }
    completeBatchEnd(end);
    if (end.recordsEnd > end.returnableTo) {
        waitUntilReturnable(end.recordsEnd);
    }
    return true;
}

BatchEnd QVLoggerBase::endBatchLocked(IO::QVKeyValueFormatter& formatter) noexcept {
    const BatchEnd end = formatter.endBatch();
    noteBatchEnd(end);
    return end;
}

void QVLoggerBase::noteBatchEnd(const BatchEnd& end) noexcept {
    if (end.write != nullptr) {
        writing_.fetch_add(1, std::memory_order_relaxed);
    }
    raiseReturnable(end.returnableTo);
}

void QVLoggerBase::completeBatchEnd(const BatchEnd& end) noexcept {
    if (end.write != nullptr) {
        raiseReturnable(end.write->complete());
        writing_.fetch_sub(1, std::memory_order_release);
    }
}

void QVLoggerBase::raiseReturnable(LogPosition to) noexcept {
    LogPosition now = returnableTo_.load(std::memory_order_relaxed);
    while (now < to && !returnableTo_.compare_exchange_weak(now, to, std::memory_order_release,
                                                            std::memory_order_relaxed)) {
    }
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
    return enter([&](Queue& written, BatchEnd& end) NDVNQV_REQUIRES(mutex_) {
        events_.push_back(std::move(event));
        if (writeNow) {
            end = writeQueueLocked(written);
        }
        return true;
    });
}

// On a line of its own, which the thread that appends it reads once and writes once: each
// touch of it by the holder costs a move of the line between the two processors.
struct alignas(64) QVLoggerBase::Offer {
    // What becomes of it, as one word: kWaiting; kRefused; kReturn (appended, and its thread
    // returns now); or the position where its record ends, shifted up by kOutcomeBits, for
    // its thread to wait until records there may be left unwritten.
    static constexpr LogPosition kWaiting = 0;
    static constexpr LogPosition kRefused = 1;
    static constexpr LogPosition kReturn = 2;
    static constexpr int kOutcomeBits = 2;

    const std::string_view bytes;
    Offer* older;
    // Set by the thread that appended it, last of all it does with the offer: the offer's
    // thread may return, and its stack go, the moment it reads anything but kWaiting.
    std::atomic<LogPosition> outcome{kWaiting};

    Offer(std::string_view recordBytes, Offer* olderOffer) noexcept
        : bytes(recordBytes), older(olderOffer) {}
};

namespace {

// A thread that waits spins while the thread it waits for runs (a batch is appended in well
// under a microsecond, a write made in a few), then gives its time to others, as where more
// threads log than there are processors, then sleeps a moment at a time, as behind a file
// that takes long to write.
constexpr unsigned kSpinsBeforeYielding = 512;
constexpr unsigned kSpinsBeforeSleeping = kSpinsBeforeYielding + 64;
// How often a thread whose record waits tries for the lock itself: rarely, so that the
// waiting threads do not take the lock's line from its holder.
constexpr unsigned kSpinsBetweenTries = 8;
// How many batches the holder appends while more records are left meanwhile, before it lets
// another thread take over.
constexpr int kBatchesAtMost = 8;
// The most offers appended as one batch: one bit each says whether it was refused.
constexpr std::size_t kBatchRoom = 64;

// Sleeps from 20 µs, twice as long each time, up to about 10 ms: a thread behind a write that
// blocks (a pipe nobody reads) wakes a hundred times a second at most, and one whose wait
// ends soon sleeps little.
constexpr std::uint32_t kFirstSleepMicroseconds = 20;
constexpr unsigned kSleepDoublings = 9;

void waitAMoment(unsigned spin) noexcept {
    if (spin < kSpinsBeforeYielding) {
        Platform::pauseWhileSpinning();
    } else if (spin < kSpinsBeforeSleeping) {
        Platform::yieldToOtherThreads();
    } else {
        Platform::sleepMicroseconds(kFirstSleepMicroseconds
                                    << std::min(spin - kSpinsBeforeSleeping, kSleepDoublings));
    }
}

}  // namespace

bool QVLoggerBase::offerRecord(std::string_view bytes) {
    if (offers_.load(std::memory_order_relaxed) != nullptr || !mutex_.try_lock()) {
        return offerWhileOthersLog(bytes);
    }
    if (offers_.load(std::memory_order_acquire) != nullptr) {
        mutex_.unlock();  // those left before go first
        return offerWhileOthersLog(bytes);
    }
    // No other thread waits: this record is a batch of its own, and those left meanwhile
    // follow it. Nothing here throws, so the lock is let go on every path.
    IO::QVKeyValueFormatter* const formatter = closed_ ? nullptr : getFormatter();
    if (formatter == nullptr || !events_.empty() || !formatter->appendRecord(bytes)) {
        mutex_.unlock();
        return false;
    }
    const BatchEnd end = endBatchLocked(*formatter);
    if (offers_.load(std::memory_order_relaxed) != nullptr) {
        appendOffersAndUnlock(end);
    } else {
        mutex_.unlock();
        completeBatchEnd(end);
    }
    if (end.recordsEnd > end.returnableTo) {
        waitUntilReturnable(end.recordsEnd);
    }
    return true;
}

bool QVLoggerBase::offerWhileOthersLog(std::string_view bytes) noexcept {
    // Left on top of the others, for whichever thread holds the lock.
    Offer own(bytes, offers_.load(std::memory_order_relaxed));
    while (!offers_.compare_exchange_weak(own.older, &own, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    LogPosition outcome = Offer::kWaiting;
    for (unsigned spin = 0;
         (outcome = own.outcome.load(std::memory_order_acquire)) == Offer::kWaiting; ++spin) {
        if (spin % kSpinsBetweenTries == 0 && mutex_.try_lock()) {
            appendOffersAndUnlock({});  // this thread's record among them
        } else {
            waitAMoment(spin);
        }
    }
    if (outcome == Offer::kRefused) {
        return false;
    }
    if (outcome != Offer::kReturn) {
        waitUntilReturnable(outcome >> Offer::kOutcomeBits);
    }
    return true;
}

void QVLoggerBase::appendOffersAndUnlock(BatchEnd end) noexcept {
    // While more are left, up to kBatchesAtMost batches, and until one hands off a write,
    // which this thread then makes.
    for (int batch = 0; batch < kBatchesAtMost && end.write == nullptr &&
                        offers_.load(std::memory_order_relaxed) != nullptr;
         ++batch) {
        end = appendOffersLocked();
    }
    mutex_.unlock();
    completeBatchEnd(end);
}

BatchEnd QVLoggerBase::appendOffersLocked() noexcept {
    // Newest first as left; appended oldest first, in batches of kBatchRoom. Up to that many
    // each offer's line is read once, here, and written once, with its outcome; more (as many
    // threads at once) are first turned round in place.
    Offer* batch[kBatchRoom];
    Offer* offer = offers_.exchange(nullptr, std::memory_order_acquire);
    std::size_t count = 0;
    for (Offer* at = offer; at != nullptr && count <= kBatchRoom; at = at->older) {
        ++count;
    }
    if (count <= kBatchRoom) {
        for (std::size_t i = count; i != 0; offer = offer->older) {
            batch[--i] = offer;
        }
        return appendBatchLocked(batch, count);
    }
    Offer* oldest = nullptr;
    while (offer != nullptr) {
        Offer* const older = offer->older;
        offer->older = oldest;
        oldest = offer;
        offer = older;
    }
    BatchEnd end;
    while (oldest != nullptr) {
        count = 0;
        for (; oldest != nullptr && count < kBatchRoom; oldest = oldest->older) {
            batch[count++] = oldest;
        }
        const BatchEnd batchEnd = appendBatchLocked(batch, count);
        end.write = end.write != nullptr ? end.write : batchEnd.write;
        end.recordsEnd = batchEnd.recordsEnd;
        end.returnableTo = batchEnd.returnableTo;
    }
    return end;
}

BatchEnd QVLoggerBase::appendBatchLocked(Offer* const* batch, std::size_t count) noexcept {
    std::uint64_t refused = 0;  // bit i: batch[i]
    BatchEnd end;
    std::size_t appendedBytes = 0;
    IO::QVKeyValueFormatter* const formatter = closed_ ? nullptr : getFormatter();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view bytes = batch[i]->bytes;
        if (formatter != nullptr && events_.empty() && formatter->appendRecord(bytes)) {
            appendedBytes += bytes.size();
        } else {
            refused |= std::uint64_t{1} << i;
        }
    }
    if (appendedBytes != 0) {
        end = endBatchLocked(*formatter);
    }
    // Told once their batch has ended, each with where its own record ends, as if it had
    // held the lock for its own record alone.
    LogPosition recordEnd = end.recordsEnd - std::min<LogPosition>(end.recordsEnd, appendedBytes);
    for (std::size_t i = 0; i < count; ++i) {
        LogPosition outcome = Offer::kRefused;
        if ((refused >> i & 1U) == 0) {
            recordEnd += batch[i]->bytes.size();
            outcome =
                recordEnd <= end.returnableTo ? Offer::kReturn : recordEnd << Offer::kOutcomeBits;
        }
        batch[i]->outcome.store(outcome, std::memory_order_release);
    }
    return end;
}

void QVLoggerBase::waitUntilReturnable(LogPosition recordsEnd) noexcept {
    for (unsigned spin = 0; returnableTo_.load(std::memory_order_acquire) < recordsEnd; ++spin) {
        if (writing_.load(std::memory_order_acquire) == 0 && mutex_.try_lock()) {
            // No write under way: the held records go now, from this thread.
            BatchEnd end;
            if (!closed_) {
                end = endBatchLocked(*getFormatter());
            }
            mutex_.unlock();
            completeBatchEnd(end);
            spin = 0;
        } else {
            waitAMoment(spin);
        }
    }
}

void QVLoggerBase::flush() {
    // A closed core has nothing queued, so refusing here writes nothing either.
    (void)enter([&](Queue& written, BatchEnd& end) NDVNQV_REQUIRES(mutex_) {
        end = writeQueueLocked(written);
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
        if (PendingWrite* pending = writeQueueLocked(written).write) {
            (void)pending->complete();
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): what could not be written is dropped
    }
    Queue().swap(events_);
    formatter_.reset();
    // Everything the file will ever get it has: no caller waits for more.
    raiseReturnable(kEveryPosition);
}

BatchEnd QVLoggerBase::writeQueueLocked(Queue& written) {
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
    const BatchEnd end = done != 0 ? getFormatter()->endBatch() : BatchEnd{};
    // Emptied once every event is written; the swap hands the storage, with the events, to
    // the caller, who gives it back.
    written.swap(events_);
    return end;
}

IO::QVKeyValueFormatter* QVLoggerBase::getFormatter() noexcept { return formatter_.get(); }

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

void QVLoggerBase::dropQueuedAfterFork() noexcept {
    Queue().swap(events_);
    // Left by threads of the parent, which appends them; none is being written here.
    offers_.store(nullptr, std::memory_order_relaxed);
    writing_.store(0, std::memory_order_relaxed);
}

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
