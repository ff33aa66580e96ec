// The log's records as bytes on their way to the file.
#include "logging/RecordBuffer.h"

#include <algorithm>
#include <new>

namespace Nordvane::Quorvel::Logging {

RecordBuffer::RecordBuffer(LogFileWriter& file) : file_(file) {
    if (file_.isOpen()) {
        base_ = std::make_unique<char[]>(kBaseCapacity);
        data_ = base_.get();
        capacity_ = kBaseCapacity;
    }
}

RecordBuffer::~RecordBuffer() { (void)writeFirst(size_); }

char* RecordBuffer::makeRoom(std::size_t bytes, char*& end) noexcept {
    const auto hasRoom = [&] { return capacity_ - size_ >= bytes; };
    if (data_ == nullptr) {
        return nullptr;
    }
    // Storage for the long record or batch first, so that the file gets whole records, and
    // in few writes; then the whole records held go, then what there is of the record.
    if (capacity_ < kCapacity) {
        (void)grow();
    }
    if (!hasRoom() && recordsEnd_ != 0 && !writeFirst(recordsEnd_)) {
        return nullptr;
    }
    if (!hasRoom() && !writeFirst(size_)) {
        return nullptr;  // what there is of a record longer than the buffer
    }
    end = data_ + capacity_;
    return data_ + size_;
}

bool RecordBuffer::grow() noexcept {
    grown_.reset(new (std::nothrow) char[kCapacity]);
    if (grown_ == nullptr) {
        return false;
    }
    std::memcpy(grown_.get(), data_, size_);
    data_ = grown_.get();
    capacity_ = kCapacity;
    return true;
}

bool RecordBuffer::appendInPieces(std::string_view bytes) noexcept {
    // A record longer than the room a buffer of kCapacity leaves goes in pieces.
    while (!bytes.empty()) {
        char* end = nullptr;
        char* const at = room(std::min(bytes.size(), kCapacity), end);
        if (at == nullptr) {
            return false;
        }
        const auto now = std::min(bytes.size(), static_cast<std::size_t>(end - at));
        std::memcpy(at, bytes.data(), now);
        size_ += now;
        bytes.remove_prefix(now);
    }
    recordsEnd_ = size_;
    return true;
}

BatchEnd RecordBuffer::endBatch() noexcept {
    if (data_ == nullptr) {
        return {};  // nothing more is taken, so none waits
    }
    const bool grown = data_ == grown_.get();
    LogFileWriter::Held held{grown ? grown_ : base_, size_, recordsEnd_, !grown};
    const BatchEnd end = file_.endBatch(held);
    if (held.dropped) {
        stopTaking();
        return {};
    }
    size_ = held.size;
    recordsEnd_ = held.recordsEnd;
    if (grown && size_ <= kBaseCapacity) {
        // The long record or batch is over: its storage goes back.
        std::memcpy(base_.get(), grown_.get(), size_);
        grown_.reset();
        capacity_ = kBaseCapacity;
    }
    data_ = grown_ != nullptr ? grown_.get() : base_.get();  // a hand-off swapped base_
    return end;
}

bool RecordBuffer::writeAll() noexcept {
    const bool written = writeFirst(size_);
    // A write handed off before may still run, after the core's lock: waiting for it leaves
    // the file's mutex free, so that a copy of the process made next finds it free too.
    file_.waitForHandedOff();
    return written;
}

bool RecordBuffer::writeFirst(std::size_t count) noexcept {
    if (data_ == nullptr) {
        return false;
    }
    if (count != 0 && !file_.write(data_, count, count <= recordsEnd_)) {
        stopTaking();
        return false;
    }
    std::memmove(data_, data_ + count, size_ - count);
    size_ -= count;
    recordsEnd_ = recordsEnd_ > count ? recordsEnd_ - count : 0;
    return true;
}

void RecordBuffer::stopTaking() noexcept {
    size_ = 0;
    recordsEnd_ = 0;
    capacity_ = 0;
    data_ = nullptr;
    grown_.reset();
    base_.reset();
}

}  // namespace Nordvane::Quorvel::Logging
