// When the log's records reach its file.
#include "logging/LogFileWriter.h"

#include "platform/Clock.h"
#include "platform/ModuleUnload.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Nordvane::Quorvel::Logging {

LogFileWriter::LogFileWriter(const std::wstring& path, std::size_t handOffBytes)
    : file_(Platform::LogFile::open(path, handOffBytes)), open_(file_.isOpen()) {
    if (open_) {
        outgoing_ = std::make_unique<char[]>(handOffBytes);
        spareEvery_ = std::max<std::int64_t>(
            1, Platform::readPerformanceFrequency() * kSpareWriteEveryMicroseconds / 1'000'000);
        const std::int64_t now = Platform::readPerformanceCounter();
        spareFrom_ = now - kSpareWrites * spareEvery_;
        pathLookEvery_ = std::max<std::int64_t>(
            1, Platform::readPerformanceFrequency() * kPathLookEveryMilliseconds / 1000);
        nextPathLook_ = now + pathLookEvery_;
    }
}

LogFileWriter::~LogFileWriter() {
    if (lockFile()) {
        file_.close();
        fileMutex_.unlock();
    }
}

bool LogFileWriter::write(const char* data, std::size_t size, bool endsRecord) noexcept {
    if (!lockWritableFile()) {
        return false;
    }
    const bool written = writeFile(data, size, endsRecord);
    if (written) {
        // After any write handed off before: everything given to the file is in it.
        handedTo_ += size;
        writtenTo_.store(handedTo_, std::memory_order_release);
    } else {
        refused_.store(true, std::memory_order_release);
    }
    fileMutex_.unlock();
    return written;
}

BatchEnd LogFileWriter::endBatch(Held& held) noexcept {
    const LogPosition recordsEnd = handedTo_ + held.recordsEnd;
    const LogPosition returnable = returnableTo();
    if (held.recordsEnd == 0) {
        return {nullptr, recordsEnd, returnable};
    }
    const std::int64_t now = Platform::readPerformanceCounter();
    lookAtPathIfDue(now);
    const std::size_t unwritten = handedOffUnwritten_.load(std::memory_order_acquire);
    // Records added while a write is under way: other threads log too, and records handed
    // off sooner leave them room to go on while the file is written.
    sharedSinceHandOff_ = sharedSinceHandOff_ || unwritten != 0;
    const std::size_t dueAt = sharedSinceHandOff_ ? kHandOffAt : kHeldAtMost;
    // Due past their length, for callers that wait for them, or on a spare write; a write
    // under way takes the next when it is made.
    if (unwritten == 0 && (held.size > dueAt || recordsEnd > returnable || takeSpareWrite(now))) {
        if (held.swappable) {
            return {handOff(held), recordsEnd, returnable};  // written after the lock
        }
        // Bytes of a long record or a long batch, in storage of their own: written now, so
        // that the buffer can give that storage back.
        if (!write(held.storage.get(), held.recordsEnd, true)) {
            held.dropped = true;
            return {};
        }
        held.size -= held.recordsEnd;
        std::memmove(held.storage.get(), held.storage.get() + held.recordsEnd, held.size);
        held.recordsEnd = 0;
        return {nullptr, recordsEnd, returnableTo()};  // past what was just written
    }
    return {nullptr, recordsEnd, returnable};
}

bool LogFileWriter::writeFile(const char* data, std::size_t size, bool endsRecord) noexcept {
    if (!insideRecord_ && pathLookDue_.load(std::memory_order_relaxed)) {
        pathLookDue_.store(false, std::memory_order_relaxed);
        file_.followPath();
    }
    insideRecord_ = !endsRecord;
    return file_.write(data, size);
}

void LogFileWriter::waitForHandedOff() noexcept {
    if (lockFile()) {
        fileMutex_.unlock();
    }
}

PendingWrite* LogFileWriter::handOff(Held& held) noexcept {
    if (!lockWritableFile()) {
        held.dropped = true;
        return nullptr;
    }
    std::swap(held.storage, outgoing_);
    outgoingSize_ = held.recordsEnd;
    handedTo_ += outgoingSize_;
    outgoingEnd_ = handedTo_;
    handedOffUnwritten_.store(outgoingSize_, std::memory_order_relaxed);
    sharedSinceHandOff_ = false;
    held.size -= held.recordsEnd;
    std::memcpy(held.storage.get(), outgoing_.get() + held.recordsEnd, held.size);
    held.recordsEnd = 0;
    return &handedOff_;
}

LogPosition LogFileWriter::writeHandedOff() noexcept {
    if (!writeFile(outgoing_.get(), outgoingSize_, true)) {  // whole records
        refused_.store(true, std::memory_order_release);
    }
    writtenTo_.store(outgoingEnd_, std::memory_order_release);
    handedOffUnwritten_.store(0, std::memory_order_release);
    // Read before the mutex is let go, after which the writer may be destroyed.
    const LogPosition returnable = returnableTo();
    fileMutex_.unlock();
    return returnable;
}

bool LogFileWriter::lockWritableFile() noexcept {
    // Waits for the write handed off before, if it still runs.
    if (!lockFile()) {
        return false;
    }
    if (refused_.load(std::memory_order_acquire)) {
        fileMutex_.unlock();
        return false;
    }
    return true;
}

bool LogFileWriter::lockFile() noexcept {
    if (Platform::otherThreadsEndedBeforeTeardown()) {
        return fileMutex_.try_lock();
    }
    fileMutex_.lock();
    return true;
}

bool LogFileWriter::takeSpareWrite(std::int64_t now) noexcept {
    if (now < spareFrom_) {
        return false;
    }
    // Unused writes are kept up to kSpareWrites, no more.
    spareFrom_ = std::max(spareFrom_, now - (kSpareWrites - 1) * spareEvery_) + spareEvery_;
    return true;
}

}  // namespace Nordvane::Quorvel::Logging
