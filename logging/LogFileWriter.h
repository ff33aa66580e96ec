// When the log's records reach its file: the one user of Platform::LogFile.
#pragma once

#include "logging/PendingWrite.h"
#include "platform/LogFile.h"
#include "platform/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Nordvane::Quorvel::Logging {

// When bytes reach the file, all in this class:
// - At the end of each batch (endBatch) the whole records held are written if they are more
//   than kHeldAtMost bytes (kHandOffAt while other threads log too: some batch ended while a
//   hand-off was still being written), or if the file has a write to spare: up to
//   kSpareWrites at once, one more earned every kSpareWriteEveryMicroseconds of the
//   performance counter. So a record added to an idle log is in the file when the batch ends.
//   The records a batch makes due are handed off: their storage is swapped with this
//   writer's, which the core has written once its lock is free, so other threads add records
//   while the system writes. Those held and those of a hand-off still being written are
//   together at most kHeldAtMost bytes once a batch has ended: the callers of a batch whose
//   records end more than kHeldAtMost past what the file has taken wait, outside the core's
//   lock, until it has taken enough (BatchEnd), and one of them hands off the records held
//   if no write is under way. So a process that dies while it logs at full speed, from any
//   number of threads, loses at most kHeldAtMost bytes of records whose calls returned, and
//   a write may be longer, with the records of callers still waiting for it.
// - Within a batch, a record buffer that has no room left writes at once (write).
// - The file's writes are taken in order by a mutex of their own, taken under the core's lock
//   (the order of the library's locks: logging/Locks.h) and, for a write handed off, let go
//   when it is written; every other write, and the close, waits for it. At the end of a
//   Windows process, whose other threads the system stopped wherever they were, it is only
//   tried: a holder stopped inside it never lets go.
// - The file follows its path: at most once every kPathLookEveryMilliseconds of the
//   performance counter, at a batch end, the next write first looks whether the path still
//   names the file, and opens it again where it does not (Platform::LogFile::followPath). So
//   after a rotation by rename the records written before the look are in the renamed file,
//   and every later one at the path.
// - A write the system refuses is final: what it took is the last the file gets, the rest is
//   dropped and nothing is ever offered again, so no byte reaches the file twice.
// Not locked otherwise: the logger core serialises all calls but the hand-off's completion.
class LogFileWriter {
public:
    // The most bytes of whole records held unwritten once a batch has ended, a hand-off still
    // being written included.
    static constexpr std::size_t kHeldAtMost = 4096;
    // While other threads log too, held records become due past this rather than past
    // kHeldAtMost, so that a hand-off being written leaves the other half of the bound for
    // the records they add meanwhile.
    static constexpr std::size_t kHandOffAt = kHeldAtMost / 2;
    // Writes an idle file may make at once before it must earn more.
    static constexpr std::int64_t kSpareWrites = 32;
    // How long earning one more write takes, in microseconds of the performance counter.
    static constexpr std::int64_t kSpareWriteEveryMicroseconds = 100;
    // How often, at most, the file's path is looked at, in milliseconds of the counter.
    static constexpr std::int64_t kPathLookEveryMilliseconds = 100;

    // Opens the file as Platform::LogFile::open does (isOpen() tells whether it did), with
    // storage of `handOffBytes` for a hand-off.
    LogFileWriter(const std::wstring& path, std::size_t handOffBytes);
    // Closes the file, after the write handed off last.
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    bool isOpen() const noexcept { return open_; }

    // Writes the bytes now, after a write handed off before; false once the file has refused
    // a write (this one or one before) or its mutex is not taken: then nothing more is
    // written. `endsRecord` says whether they end at a record's end, or are a piece of a record
    // longer than the buffer, whose rest follows.
    bool write(const char* data, std::size_t size, bool endsRecord) noexcept
        NDVNQV_EXCLUDES(fileMutex_);

    // The records a buffer holds when a batch ends.
    struct Held {
        // The bytes; of handOffBytes, and so swapped at a hand-off, where `swappable`.
        std::unique_ptr<char[]>& storage;
        std::size_t size;        // bytes held
        std::size_t recordsEnd;  // the end of the last whole record among them
        bool swappable;
        bool dropped = false;  // set once the file takes nothing more: everything is dropped
    };
    // A batch has ended: writes the whole records held if they are due and no write handed
    // off is under way, handing them off for the caller to complete once the core's lock is
    // free (where they are swappable; else written now), and updates `held`. Never waits for
    // a write under way: the batch's callers do, where they must (BatchEnd).
    BatchEnd endBatch(Held& held) noexcept NDVNQV_EXCLUDES(fileMutex_);
    // Returns once a write handed off before is made, if one still runs.
    void waitForHandedOff() noexcept NDVNQV_EXCLUDES(fileMutex_);

private:
    // Where records may end and their callers return now: kHeldAtMost past what the file has
    // taken, or every position once it takes nothing more.
    LogPosition returnableTo() const noexcept {
        return refused_.load(std::memory_order_acquire)
                   ? kEveryPosition
                   : writtenTo_.load(std::memory_order_acquire) + kHeldAtMost;
    }
    // Takes one of the spare writes, if one is left at counter reading `now`.
    bool takeSpareWrite(std::int64_t now) noexcept;
    // Has the next write look at the path first, if a look is due at counter reading `now`.
    void lookAtPathIfDue(std::int64_t now) noexcept {
        if (now >= nextPathLook_) {
            nextPathLook_ = now + pathLookEvery_;
            pathLookDue_.store(true, std::memory_order_relaxed);
        }
    }
    // Writes to the file, after the look at its path if one is due and the bytes start a
    // record: the pieces of a long record all go to the file its first piece went to.
    bool writeFile(const char* data, std::size_t size, bool endsRecord) noexcept
        NDVNQV_REQUIRES(fileMutex_);
    // The file's mutex is taken here and let go once the hand-off is written, perhaps by
    // another thread: neither is checked.
    PendingWrite* handOff(Held& held) noexcept NDVNQV_NO_THREAD_SAFETY_ANALYSIS;
    LogPosition writeHandedOff() noexcept NDVNQV_NO_THREAD_SAFETY_ANALYSIS;
    // Takes the file's mutex for a write, after any write handed off before; false once the
    // file has refused a write or the mutex is not taken.
    bool lockWritableFile() noexcept NDVNQV_TRY_ACQUIRE(true, fileMutex_);
    // The file's mutex, only tried at the end of a process whose other threads the system
    // has stopped wherever they were; false if it was not taken.
    bool lockFile() noexcept NDVNQV_TRY_ACQUIRE(true, fileMutex_);

    class HandedOff final : public PendingWrite {
    public:
        explicit HandedOff(LogFileWriter& writer) noexcept : writer_(writer) {}
        LogPosition complete() noexcept override { return writer_.writeHandedOff(); }

    private:
        LogFileWriter& writer_;
    };

    Platform::AdaptiveMutex fileMutex_;
    Platform::LogFile file_ NDVNQV_GUARDED_BY(fileMutex_);
    bool open_ = false;
    // Set by a write that the system refused; then nothing more is written.
    std::atomic<bool> refused_{false};
    // What a hand-off writes.
    std::unique_ptr<char[]> outgoing_ NDVNQV_GUARDED_BY(fileMutex_);
    std::size_t outgoingSize_ NDVNQV_GUARDED_BY(fileMutex_) = 0;
    // The positions of the first byte held, of the end of a hand-off, and of the end of what
    // the file has taken (a write refused counts as taken: nothing is ever offered again).
    LogPosition handedTo_ = 0;
    LogPosition outgoingEnd_ NDVNQV_GUARDED_BY(fileMutex_) = 0;
    std::atomic<LogPosition> writtenTo_{0};
    // outgoingSize_ while the hand-off's write is still to finish, else 0: read by endBatch
    // under the core's lock, cleared by the writing thread after it.
    std::atomic<std::size_t> handedOffUnwritten_{0};
    // Whether a batch has ended while a hand-off was still being written, since the last one.
    bool sharedSinceHandOff_ = false;
    HandedOff handedOff_{*this};
    // The spare writes as one moment of the counter: one is left while the counter reads at
    // least spareFrom_, and taking one moves it on by spareEvery_ (a rate limit that lets a
    // burst of kSpareWrites through).
    std::int64_t spareEvery_ = 0;
    std::int64_t spareFrom_ = 0;
    std::int64_t pathLookEvery_ = 0;
    std::int64_t nextPathLook_ = 0;
    // Set under the core's lock, taken by the next write, with the file's mutex held.
    std::atomic<bool> pathLookDue_{false};
    // Whether the last write ended inside a record, whose rest the next write brings.
    bool insideRecord_ NDVNQV_GUARDED_BY(fileMutex_) = false;
};

}  // namespace Nordvane::Quorvel::Logging
