// The log file: each record becomes one line of key/value text.
#pragma once

#include "logging/LogFileWriter.h"
#include "logging/QVKeyValueSink.h"
#include "logging/RecordBuffer.h"
#include "logging/RecordLayout.h"

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// Opens (creates or empties) the file at construction and closes it at destruction. Each call
// goes to the record layout (logging/RecordLayout.h, which says how a line looks) and from
// there to the record buffer; numbers are formatted by the process's global locale as it is
// at construction. A file that cannot be opened at once (a FIFO with no reader), or at all,
// or written, takes nothing more: later output is discarded without report and no operation
// throws for it. Not locked: the logger core serialises all calls.
class QVSimpleLogTarget : public IO::QVKeyValueFormatter {
public:
    // Made ahead by the caller and taken by appendRecord.
    using MessageRecord = Logging::MessageRecord;

    explicit QVSimpleLogTarget(const std::wstring& path);
    // Writes what is still held, then closes the file.
    ~QVSimpleLogTarget() override;
    QVSimpleLogTarget(const QVSimpleLogTarget&) = delete;
    QVSimpleLogTarget& operator=(const QVSimpleLogTarget&) = delete;

    void writeBlob(std::wstring_view key, const void* data, std::uint64_t size) override;
    void writeInt32(std::wstring_view key, std::int32_t value) override;
    void writeDouble(std::wstring_view key, double value) override;
    void writeString(std::wstring_view key, std::wstring_view value) override;
    void writeBool(std::wstring_view key, bool value) override;
    void writeInt64(std::wstring_view key, std::int64_t value) override;
    void writeRaw(std::wstring_view text) override;
    void beginRecord(std::wstring_view typeName) override;
    void endRecord(std::wstring_view text) override;
    // Takes records made ahead as MessageRecord makes them.
    bool appendRecord(std::string_view bytes) noexcept override;
    BatchEnd endBatch() noexcept override;
    void sync() override;

private:
    // A value's text as the locale formats it, in room of its own.
    class ValueText final : public std::wstreambuf {
    public:
        ValueText() noexcept { setp(text_, text_ + kLongest); }
        std::size_t length() const noexcept { return static_cast<std::size_t>(pptr() - pbase()); }
        // The text so far, and the room emptied for the next.
        std::wstring_view take() noexcept;

    private:
        // Longer than any number's text, digit grouping included.
        static constexpr std::size_t kLongest = 96;
        wchar_t text_[kLongest];
    };

    template <typename Value>
    std::wstring_view format(const Value& value);

    // The file, the buffer over it, the layout over that: each goes before the one below.
    LogFileWriter file_;
    RecordBuffer buffer_;
    RecordLayout layout_;
    ValueText valueText_;
    std::wostream values_;  // the global locale of construction, and the precision set
};

}  // namespace Nordvane::Quorvel::Logging
