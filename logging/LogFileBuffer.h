// The log file's stream buffer: wide text converted to UTF-8 into bytes reserved when the
// file opens, handed to the file in whole records.
#pragma once

#include "logging/QVKeyValueSink.h"
#include "logging/Utf8Encoder.h"
#include "platform/LogFile.h"
#include "platform/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// What reaches the file, and when:
// - Wide text is copied into a put area of its own and converted, a put area at a time, into
//   a byte buffer; both are reserved at open, so writing needs no memory later.
// - When the byte buffer has no room for the next conversion, the records complete in it are
//   written and the record being built stays; only a record longer than kCapacity bytes is
//   written in pieces, every one of them, in order. A reader that follows the file, or a
//   process killed at any moment, sees whole records only (but where the system cuts a write
//   short because its writer is being killed: Linux stops between two pages of the copy).
// - At the end of each batch (endBatch) the whole records held are written if they are more
//   than kHeldAtMost bytes (kHandOffAt while other threads log too: some batch ended while a
//   hand-off was still being written), or if the file has a write to spare: up to kSpareWrites at
//   once, one more earned every kSpareWriteEvery of the performance counter. So a record added to
//   an idle log is in the file when the batch ends.
//   The records a batch makes due are handed off: moved to a second buffer, which the core has
//   written once its lock is free, so other threads add records while the system writes.
//   Those held and those of a hand-off still being written are together at most kHeldAtMost
//   bytes once a batch has ended: a batch that would leave more waits for that write before
//   it returns. So a process that dies while it logs at full speed, from any
//   number of threads, loses at most kHeldAtMost bytes of whole records.
//   The file's writes are taken in order by a mutex of their own, taken under the core's lock
//   (so after the core's mutex, never before it) and, for a write handed off, let go when it
//   is written; every other write, and the close, waits for it.
// - The file follows its path: at most once every kPathLookEvery of the performance counter,
//   at a batch end that reads it, the next write first looks whether the path still names
//   the file, and opens it again where it does not (Platform::LogFile::followPath). So after
//   a rotation by rename the records written before the look are in the renamed file, and
//   every later one at the path.
// - A write the system refuses is final: what it took is the last the file gets, the rest is
//   dropped and nothing is ever offered again, so no byte reaches the file twice.
// Not locked otherwise: the logger core serialises all calls but the hand-off's completion.
class LogFileBuffer final : public std::wstreambuf {
public:
    // The most bytes of whole records the file gets in one write, and so the longest record
    // that is written whole.
    static constexpr std::size_t kCapacity = std::size_t{64} * 1024;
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

    // Opens the file as Platform::LogFile::open does; isOpen() tells whether it did.
    explicit LogFileBuffer(const std::wstring& path);
    // Writes what is still buffered, then closes the file.
    ~LogFileBuffer() override;
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;

    bool isOpen() const noexcept { return file_.isOpen(); }
    // Keeps the text, as sputn would; false once the file could not be opened or a write
    // failed, and then the text is dropped (empty text, which keeps nothing, is taken).
    bool append(std::wstring_view text) noexcept {
        if (text.size() <= static_cast<std::size_t>(epptr() - pptr())) {
            std::copy(text.begin(), text.end(), pptr());
            pbump(static_cast<int>(text.size()));
            return true;
        }
        return appendAfterConverting(text);
    }
    // Keeps a whole record already in UTF-8, after the text kept before it; false once the
    // file could not be opened or a write failed, and then it is dropped.
    bool appendRecord(std::string_view bytes) noexcept;
    // Where `units` more can be written in place, then kept with keep(units); null when the
    // put area has less room (append then takes the text in pieces).
    wchar_t* room(std::size_t units) noexcept {
        return units <= static_cast<std::size_t>(epptr() - pptr()) ? pptr() : nullptr;
    }
    void keep(std::size_t units) noexcept { pbump(static_cast<int>(units)); }
    // The text kept so far ends a record.
    void endRecord() noexcept { recordEndInPutArea_ = pptr(); }
    // The records of one batch are all appended: hands them off if they are due, for the
    // caller to complete once the core's lock is free; null if nothing is due.
    IO::QVPendingOutput* endBatch() noexcept;

protected:
    int_type overflow(int_type c) override;
    // Writes everything held and waits for a write handed off before, if it still runs.
    int sync() override;

private:
    static constexpr std::size_t kWideCapacity = 4096;
    static constexpr std::size_t kByteCapacity =
        kCapacity + kWideCapacity * Utf8Encoder::kMaxBytesPerUnit;

    bool appendAfterConverting(std::wstring_view text) noexcept;
    // Converts the put area into the byte buffer and empties it, first writing the whole
    // records held if there is no room; false once the buffer is no longer good.
    bool convert() noexcept;
    void encode(const wchar_t* from, const wchar_t* end) noexcept;
    // Writes everything held now; false once the buffer is no longer good.
    bool writeAll() noexcept;
    // Makes room for `count` more bytes, by writing the whole records held and, if that is
    // not enough, what there is of the record being built; false once the buffer is no
    // longer good.
    bool makeRoom(std::size_t count) noexcept;
    // Writes the first `count` bytes and keeps the rest at the buffer's start; on failure
    // drops everything and stops taking text.
    bool writeFirst(std::size_t count) noexcept;
    // Returns once a write handed off before is made, if one still runs.
    void waitForHandedOff() noexcept;
    // Takes one of the spare writes, if one is left at counter reading `now`.
    bool takeSpareWrite(std::int64_t now) noexcept;
    // Has the next write look at the path first, if a look is due at counter reading `now`.
    void lookAtPathIfDue(std::int64_t now) noexcept {
        if (now >= nextPathLook_) {
            nextPathLook_ = now + pathLookEvery_;
            pathLookDue_.store(true, std::memory_order_relaxed);
        }
    }
    // Writes to the file, after the look at its path if one is due; with fileMutex_ held.
    bool writeFile(const char* data, std::size_t size) noexcept;
    // Moves the whole records held to the outgoing bytes, holding the file's mutex until
    // they are written; null if the file has refused a write.
    IO::QVPendingOutput* handOff() noexcept;
    void writeHandedOff() noexcept;
    // Takes the file's mutex for a write, after any write handed off before; false, having
    // dropped everything held, once the file has refused a write or the mutex is not taken.
    bool lockWritableFile() noexcept;
    // The file's mutex, only tried at the end of a process whose other threads the system
    // has stopped wherever they were (a holder that stopped inside it never lets go); false
    // if it was not taken.
    bool lockFile() noexcept;
    // Drops everything held and takes no more text.
    void stopTaking() noexcept;

    class HandedOff final : public IO::QVPendingOutput {
    public:
        explicit HandedOff(LogFileBuffer& buffer) noexcept : buffer_(buffer) {}
        void complete() noexcept override { buffer_.writeHandedOff(); }

    private:
        LogFileBuffer& buffer_;
    };

    Platform::LogFile file_;  // written and closed with fileMutex_ held
    Platform::AdaptiveMutex fileMutex_;
    // Set by a handed-off write that the system refused; then nothing more is written.
    std::atomic<bool> refused_{false};
    std::unique_ptr<wchar_t[]> wide_;
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<char[]> outgoing_;  // what a hand-off writes, with fileMutex_ held
    std::size_t outgoingSize_ = 0;
    // outgoingSize_ while the hand-off's write is still to finish, else 0: read by endBatch
    // under the core's lock, cleared by the writing thread after it.
    std::atomic<std::size_t> handedOffUnwritten_{0};
    // Whether a batch has ended while a hand-off was still being written, since the last one.
    bool sharedSinceHandOff_ = false;
    HandedOff handedOff_{*this};
    std::size_t size_ = 0;                   // bytes held
    std::size_t recordsEnd_ = 0;             // the end of the last whole record among them
    wchar_t* recordEndInPutArea_ = nullptr;  // the same in the put area, if one ends there
    Utf8Encoder encoder_;
    // The spare writes as one moment of the counter: one is left while the counter reads at
    // least spareFrom_, and taking one moves it on by spareEvery_ (a rate limit that lets a
    // burst of kSpareWrites through).
    std::int64_t spareEvery_ = 0;
    std::int64_t spareFrom_ = 0;
    std::int64_t pathLookEvery_ = 0;
    std::int64_t nextPathLook_ = 0;
    // Set under the core's lock, taken by the next write, with the file's mutex held.
    std::atomic<bool> pathLookDue_{false};
};

}  // namespace Nordvane::Quorvel::Logging
