// The log file's stream buffer.
#include "logging/LogFileBuffer.h"

#include <cstring>

namespace Nordvane::Quorvel::Logging {

LogFileBuffer::LogFileBuffer(const std::wstring& path)
    : file_(Platform::LogFile::open(path, kCapacity)) {
    if (file_.isOpen()) {
        bytes_ = std::make_unique<char[]>(kCapacity);
        good_ = true;
    }
}

LogFileBuffer::~LogFileBuffer() {
    if (good_) {
        char* to = bytes_.get() + size_;
        // The U+FFFD of a high surrogate still waiting for its other half.
        if (!encoder_.finish(to, bytes_.get() + kCapacity)) {
            (void)writeAll();
            to = bytes_.get() + size_;
            (void)encoder_.finish(to, bytes_.get() + kCapacity);
        }
        size_ = static_cast<std::size_t>(to - bytes_.get());
        (void)writeAll();
    }
    file_.close();
}

bool LogFileBuffer::append(std::wstring_view text) noexcept {
    const wchar_t* from = text.data();
    const wchar_t* const end = from + text.size();
    while (good_) {
        char* to = bytes_.get() + size_;
        encoder_.encode(from, end, to, bytes_.get() + kCapacity);
        size_ = static_cast<std::size_t>(to - bytes_.get());
        if (from == end) {
            return true;
        }
        // Full: the whole records go, the one being built stays, unless it is all there is.
        (void)writeFirst(recordsEnd_ != 0 ? recordsEnd_ : size_);
    }
    return false;
}

bool LogFileBuffer::writeAll() noexcept { return good_ && writeFirst(size_); }

bool LogFileBuffer::writeFirst(std::size_t count) noexcept {
    if (count != 0 && !file_.write(bytes_.get(), count)) {
        good_ = false;
        size_ = 0;
        recordsEnd_ = 0;
        return false;
    }
    std::memmove(bytes_.get(), bytes_.get() + count, size_ - count);
    size_ -= count;
    recordsEnd_ = recordsEnd_ > count ? recordsEnd_ - count : 0;
    return true;
}

LogFileBuffer::int_type LogFileBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return good_ ? traits_type::not_eof(c) : traits_type::eof();
    }
    const char_type character = traits_type::to_char_type(c);
    return append(std::wstring_view(&character, 1)) ? c : traits_type::eof();
}

std::streamsize LogFileBuffer::xsputn(const char_type* text, std::streamsize count) {
    return append(std::wstring_view(text, static_cast<std::size_t>(count))) ? count : 0;
}

int LogFileBuffer::sync() { return writeAll() ? 0 : -1; }

}  // namespace Nordvane::Quorvel::Logging
