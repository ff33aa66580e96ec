// The log's records as UTF-8 bytes on their way to the file: where each ends, room for the
// next, and a record longer than the buffer in pieces.
#pragma once

#include "logging/LogFileWriter.h"
#include "logging/PendingWrite.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// Holds kBaseCapacity bytes, reserved when the file opens, so that writing a short record
// needs no memory. A record that does not fit beside those held, or a batch of many, takes
// storage of kCapacity bytes while it runs, and gives it back when the batch ends. When even
// that has no room, the whole records held are written first; only a record longer than
// kCapacity is written in pieces, every one of them, in order. A reader that follows the
// file, or a process killed at any moment, sees whole records only (but where the system cuts
// a write short because its writer is being killed: Linux stops between two pages of the
// copy). Where that storage cannot be had, records longer than kBaseCapacity go in pieces.
// When the records reach the file is the writer's to say (LogFileWriter). Once the file could
// not be opened or a write failed, the buffer takes nothing more. Not locked: the logger core
// serialises all calls.
class RecordBuffer {
public:
    // Held between batches, and the storage of a hand-off: with the writer's, 16 KiB a log.
    static constexpr std::size_t kBaseCapacity = 8192;
    // The most bytes of whole records the file gets in one write, and so the longest record
    // that is written whole.
    static constexpr std::size_t kCapacity = std::size_t{64} * 1024;

    explicit RecordBuffer(LogFileWriter& file);
    // Writes what is still held.
    ~RecordBuffer();
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Whether bytes are still taken.
    bool good() const noexcept { return data_ != nullptr; }
    // Room for at least `bytes` (1 to kCapacity) more, from the returned address up to
    // `end`, the record being built kept whole in front of it; null once nothing is taken.
    // What is written there is kept with keep().
    char* room(std::size_t bytes, char*& end) noexcept {
        if (capacity_ - size_ >= bytes) {
            end = data_ + capacity_;
            return data_ + size_;
        }
        return makeRoom(bytes, end);
    }
    // Keeps the bytes written into room() up to `end`.
    void keep(char* end) noexcept { size_ = static_cast<std::size_t>(end - data_); }
    // Keeps a whole record; false once nothing is taken, and then it is dropped.
    bool appendRecord(std::string_view bytes) noexcept {
        if (bytes.size() <= capacity_ - size_ && !bytes.empty()) {
            std::memcpy(data_ + size_, bytes.data(), bytes.size());
            size_ += bytes.size();
            recordsEnd_ = size_;
            return true;
        }
        return appendInPieces(bytes);
    }
    // The bytes kept so far end a record.
    void endRecord() noexcept { recordsEnd_ = size_; }
    // The records of one batch are all kept: the writer writes them if they are due, perhaps
    // handed off for the caller to complete once the core's lock is free, and says when the
    // batch's callers may return.
    BatchEnd endBatch() noexcept;
    // Writes everything held now, and waits for a write handed off before; false once
    // nothing is taken.
    bool writeAll() noexcept;

private:
    char* makeRoom(std::size_t bytes, char*& end) noexcept;
    bool appendInPieces(std::string_view bytes) noexcept;
    // Moves what is held to storage of kCapacity bytes; false if there is none to be had.
    bool grow() noexcept;
    // Writes the first `count` bytes and keeps the rest at the start; on failure drops
    // everything and takes nothing more.
    bool writeFirst(std::size_t count) noexcept;
    void stopTaking() noexcept;

    LogFileWriter& file_;
    std::unique_ptr<char[]> base_;   // kBaseCapacity bytes, swapped with the writer's
    std::unique_ptr<char[]> grown_;  // kCapacity bytes while a long record or batch runs
    char* data_ = nullptr;           // base_ or grown_; null once nothing is taken
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;        // bytes held
    std::size_t recordsEnd_ = 0;  // the end of the last whole record among them
};

}  // namespace Nordvane::Quorvel::Logging
