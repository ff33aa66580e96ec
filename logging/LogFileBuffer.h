// The log file's stream buffer: wide text converted to UTF-8 into bytes reserved when the
// file opens, handed to the file in whole records.
#pragma once

#include "logging/Utf8Encoder.h"
#include "platform/LogFile.h"

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// What reaches the file, and when:
// - Text is converted as it comes and kept in a byte buffer of kCapacity bytes, reserved at
//   open, so that writing needs no memory later.
// - When the buffer fills, the records complete in it are written and the record being
//   built stays; only a record longer than the whole buffer is written in pieces. A reader
//   that follows the file, or a process killed at any moment, sees whole records only.
// - A failed or short write is final: what the system took is the last the file gets, the
//   rest is dropped and nothing is ever offered again, so no byte reaches the file twice.
// Not locked: the logger core serialises all calls.
class LogFileBuffer final : public std::wstreambuf {
public:
    static constexpr std::size_t kCapacity = std::size_t{64} * 1024;

    // Opens the file as Platform::LogFile::open does; isOpen() tells whether it did.
    explicit LogFileBuffer(const std::wstring& path);
    // Writes what is still buffered, then closes the file.
    ~LogFileBuffer() override;
    LogFileBuffer(const LogFileBuffer&) = delete;
    LogFileBuffer& operator=(const LogFileBuffer&) = delete;

    bool isOpen() const noexcept { return file_.isOpen(); }
    // False once the file could not be opened or a write failed: then nothing more is taken.
    bool good() const noexcept { return good_; }
    // Converts and keeps the text, writing whole records when the buffer fills; false if
    // the buffer is no longer good, and then the text is dropped.
    bool append(std::wstring_view text) noexcept;
    // The text appended so far ends a record.
    void endRecord() noexcept { recordsEnd_ = size_; }
    // Writes everything buffered now; false if the buffer is no longer good.
    bool writeAll() noexcept;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    // Writes the first `count` bytes and keeps the rest at the buffer's start.
    bool writeFirst(std::size_t count) noexcept;

    Platform::LogFile file_;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;        // bytes held
    std::size_t recordsEnd_ = 0;  // the end of the last whole record among them
    Utf8Encoder encoder_;
    bool good_ = false;
};

}  // namespace Nordvane::Quorvel::Logging
