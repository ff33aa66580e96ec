// The log file's stream buffer.
#include "logging/LogFileBuffer.h"

#include "platform/Clock.h"
#include "platform/ModuleUnload.h"

#include <cstring>

namespace Nordvane::Quorvel::Logging {

LogFileBuffer::LogFileBuffer(const std::wstring& path)
    : file_(Platform::LogFile::open(path, kByteCapacity)) {
    if (file_.isOpen()) {
        wide_ = std::make_unique<wchar_t[]>(kWideCapacity);
        bytes_ = std::make_unique<char[]>(kByteCapacity);
        outgoing_ = std::make_unique<char[]>(kByteCapacity);
        setp(wide_.get(), wide_.get() + kWideCapacity);
        spareEvery_ = std::max<std::int64_t>(
            1, Platform::readPerformanceFrequency() * kSpareWriteEveryMicroseconds / 1'000'000);
        const std::int64_t now = Platform::readPerformanceCounter();
        spareFrom_ = now - kSpareWrites * spareEvery_;
        pathLookEvery_ = std::max<std::int64_t>(
            1, Platform::readPerformanceFrequency() * kPathLookEveryMilliseconds / 1000);
        nextPathLook_ = now + pathLookEvery_;
    }
}

LogFileBuffer::~LogFileBuffer() {
    if (convert()) {
        char* to = bytes_.get() + size_;
        // The U+FFFD of a high surrogate still waiting for its other half: the conversion
        // left room for it.
        (void)encoder_.finish(to, bytes_.get() + kByteCapacity);
        size_ = static_cast<std::size_t>(to - bytes_.get());
        (void)writeAll();
    }
    // After the write handed off last, if one still runs.
    if (lockFile()) {
        file_.close();
        fileMutex_.unlock();
    }
}

bool LogFileBuffer::appendAfterConverting(std::wstring_view text) noexcept {
    while (pbase() != nullptr) {
        const auto room = static_cast<std::size_t>(epptr() - pptr());
        const std::size_t now = std::min(room, text.size());
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(now), pptr());
        pbump(static_cast<int>(now));
        text.remove_prefix(now);
        if (text.empty()) {
            return true;
        }
        (void)convert();
    }
    return false;
}

bool LogFileBuffer::convert() noexcept {
    if (pbase() == nullptr) {
        return false;
    }
    // Room for every unit's largest bytes, and for the U+FFFD of a surrogate left waiting:
    // made by writing the whole records held, and where the record being built fills the
    // rest, by writing what there is of it too.
    const auto units = static_cast<std::size_t>(pptr() - pbase());
    if (!makeRoom((units + 1) * Utf8Encoder::kMaxBytesPerUnit)) {
        return false;
    }
    if (recordEndInPutArea_ != nullptr) {
        encode(pbase(), recordEndInPutArea_);
        recordsEnd_ = size_;
        encode(recordEndInPutArea_, pptr());
    } else {
        encode(pbase(), pptr());
    }
    recordEndInPutArea_ = nullptr;
    setp(wide_.get(), wide_.get() + kWideCapacity);
    return true;
}

bool LogFileBuffer::makeRoom(std::size_t count) noexcept {
    const auto hasRoom = [&] { return kByteCapacity - size_ >= count; };
    if (!hasRoom() && recordsEnd_ != 0 && !writeFirst(recordsEnd_)) {
        return false;
    }
    return hasRoom() || writeFirst(size_);
}

bool LogFileBuffer::appendRecord(std::string_view bytes) noexcept {
    // The text in the put area came first. A record longer than the room a conversion
    // leaves goes in pieces, as converted text does.
    if ((pptr() != pbase() && !convert()) || pbase() == nullptr) {
        return false;
    }
    while (!bytes.empty()) {
        if (!makeRoom(std::min(bytes.size(), kCapacity))) {
            return false;
        }
        const std::size_t now = std::min(bytes.size(), kByteCapacity - size_);
        std::memcpy(bytes_.get() + size_, bytes.data(), now);
        size_ += now;
        bytes.remove_prefix(now);
    }
    recordsEnd_ = size_;
    return true;
}

void LogFileBuffer::encode(const wchar_t* from, const wchar_t* end) noexcept {
    char* to = bytes_.get() + size_;
    encoder_.encode(from, end, to, bytes_.get() + kByteCapacity);
    size_ = static_cast<std::size_t>(to - bytes_.get());
}

IO::QVPendingOutput* LogFileBuffer::endBatch() noexcept {
    const auto unconverted = static_cast<std::size_t>(
        recordEndInPutArea_ != nullptr ? recordEndInPutArea_ - pbase() : 0);
    if (recordsEnd_ == 0 && unconverted == 0) {
        return nullptr;
    }
    // While even the largest bytes the wide text could give are not due, the text waits in
    // the put area unless the file has a write to spare: converted a put area at a time,
    // rather than a record at a time, it costs less. The bytes held count whole: the start of
    // a record that ends in the put area is among them.
    const std::int64_t now = Platform::readPerformanceCounter();
    lookAtPathIfDue(now);
    const std::size_t unwritten = handedOffUnwritten_.load(std::memory_order_acquire);
    // Records added while a write is under way: other threads log too, and records handed
    // off sooner leave them room to go on while the file is written.
    sharedSinceHandOff_ = sharedSinceHandOff_ || unwritten != 0;
    const std::size_t dueAt = sharedSinceHandOff_ ? kHandOffAt : kHeldAtMost;
    std::size_t held = size_ + unconverted * Utf8Encoder::kMaxBytesPerUnit;
    if (held > dueAt) {
        if (!convert() || recordsEnd_ == 0) {
            return nullptr;
        }
        held = size_;
    }
    if (held > dueAt || (takeSpareWrite(now) && convert() && recordsEnd_ != 0)) {
        return handOff();  // after the write handed off before, if it still runs
    }
    if (held + unwritten > kHeldAtMost) {
        // Not due, but past the bound with what another thread still writes: this caller
        // returns once that write is made.
        waitForHandedOff();
    }
    return nullptr;
}

void LogFileBuffer::waitForHandedOff() noexcept {
    if (lockFile()) {
        fileMutex_.unlock();
    }
}

IO::QVPendingOutput* LogFileBuffer::handOff() noexcept {
    if (!lockWritableFile()) {
        return nullptr;
    }
    std::swap(bytes_, outgoing_);
    outgoingSize_ = recordsEnd_;
    handedOffUnwritten_.store(outgoingSize_, std::memory_order_relaxed);
    sharedSinceHandOff_ = false;
    size_ -= recordsEnd_;
    std::memcpy(bytes_.get(), outgoing_.get() + recordsEnd_, size_);
    recordsEnd_ = 0;
    return &handedOff_;
}

void LogFileBuffer::writeHandedOff() noexcept {
    if (!writeFile(outgoing_.get(), outgoingSize_)) {
        refused_.store(true, std::memory_order_release);
    }
    handedOffUnwritten_.store(0, std::memory_order_release);
    fileMutex_.unlock();
}

bool LogFileBuffer::lockWritableFile() noexcept {
    // Waits for the write handed off before, if it still runs.
    if (!lockFile()) {
        stopTaking();
        return false;
    }
    if (refused_.load(std::memory_order_acquire)) {
        fileMutex_.unlock();
        stopTaking();
        return false;
    }
    return true;
}

bool LogFileBuffer::lockFile() noexcept {
    if (Platform::otherThreadsEndedBeforeTeardown()) {
        return fileMutex_.try_lock();
    }
    fileMutex_.lock();
    return true;
}

void LogFileBuffer::stopTaking() noexcept {
    size_ = 0;
    recordsEnd_ = 0;
    recordEndInPutArea_ = nullptr;
    setp(nullptr, nullptr);
}

bool LogFileBuffer::takeSpareWrite(std::int64_t now) noexcept {
    if (now < spareFrom_) {
        return false;
    }
    // Unused writes are kept up to kSpareWrites, no more.
    spareFrom_ = std::max(spareFrom_, now - (kSpareWrites - 1) * spareEvery_) + spareEvery_;
    return true;
}

bool LogFileBuffer::writeFile(const char* data, std::size_t size) noexcept {
    if (pathLookDue_.load(std::memory_order_relaxed)) {
        pathLookDue_.store(false, std::memory_order_relaxed);
        file_.followPath();
    }
    return file_.write(data, size);
}

bool LogFileBuffer::writeAll() noexcept { return convert() && writeFirst(size_); }

bool LogFileBuffer::writeFirst(std::size_t count) noexcept {
    if (count != 0) {
        if (!lockWritableFile()) {
            return false;
        }
        const bool written = writeFile(bytes_.get(), count);
        fileMutex_.unlock();
        if (!written) {
            stopTaking();
            return false;
        }
    }
    std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
    size_ -= count;
    recordsEnd_ = recordsEnd_ > count ? recordsEnd_ - count : 0;
    return true;
}

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c) {
    if (!convert()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int LogFileBuffer::sync() {
    const bool written = writeAll();
    // A write handed off before may still run, after the core's lock: waiting for it leaves
    // the file's mutex free, so that a copy of the process made next finds it free too.
    waitForHandedOff();
    return written ? 0 : -1;
}

}  // namespace Nordvane::Quorvel::Logging
