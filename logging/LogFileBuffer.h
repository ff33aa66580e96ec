// The log file's stream buffer: wide text converted to UTF-8 into bytes reserved when the
// file opens, handed to the file in whole records.
#pragma once

#include "logging/Utf8Encoder.h"
#include "platform/LogFile.h"

#include <algorithm>
#include <cstddef>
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
//   written in pieces. A reader that follows the file, or a process killed at any moment,
//   sees whole records only.
// - A failed or short write is final: what the system took is the last the file gets, the
//   rest is dropped and nothing is ever offered again, so no byte reaches the file twice.
// Not locked: the logger core serialises all calls.
class LogFileBuffer final : public std::wstreambuf {
public:
    // The most bytes of whole records the file gets in one write, and so the longest record
    // that is written whole.
    static constexpr std::size_t kCapacity = std::size_t{64} * 1024;
    // The most bytes of whole records left unwritten when a message has been added.
    static constexpr std::size_t kHeldAtMost = 4096;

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
    // Where `units` more can be written in place, then kept with keep(units); null when the
    // put area has less room (append then takes the text in pieces).
    wchar_t* room(std::size_t units) noexcept {
        return units <= static_cast<std::size_t>(epptr() - pptr()) ? pptr() : nullptr;
    }
    void keep(std::size_t units) noexcept { pbump(static_cast<int>(units)); }
    // The text kept so far ends a record.
    void endRecord() noexcept { recordEndInPutArea_ = pptr(); }

protected:
    int_type overflow(int_type c) override;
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
    // Writes the first `count` bytes and keeps the rest at the buffer's start; on failure
    // drops everything and stops taking text.
    bool writeFirst(std::size_t count) noexcept;

    Platform::LogFile file_;
    std::unique_ptr<wchar_t[]> wide_;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;                   // bytes held
    std::size_t recordsEnd_ = 0;             // the end of the last whole record among them
    wchar_t* recordEndInPutArea_ = nullptr;  // the same in the put area, if one ends there
    Utf8Encoder encoder_;
};

}  // namespace Nordvane::Quorvel::Logging
