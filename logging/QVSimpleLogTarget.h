// The log file: each record becomes one line of key/value text.
#pragma once

#include "logging/EventStamp.h"
#include "logging/LogFileBuffer.h"
#include "logging/QVKeyValueSink.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// Opens (creates or empties) the file at construction and closes it at destruction.
// Record layout, each piece appended at once, nothing escaped:
//   beginRecord  event="<type>"
//   writeString  , <key>="<value>"        typed values: ,<key>=<value>
//   endRecord    line feed
// Wide text becomes UTF-8 bytes, with no byte order mark, whatever the process's locale; a
// wide value that is no character becomes U+FFFD. Numbers are formatted by the process's
// global locale as it is at construction. The file gets whole records (LogFileBuffer).
// A file that cannot be opened at once (a FIFO with no reader), or at all, or written, turns
// the stream failed; later output is discarded without report and no operation throws for
// it. Not locked: the logger core serialises all calls.
class QVSimpleLogTarget : public IO::QVKeyValueFormatter {
public:
    // A message's record made on the caller's thread before the core's lock, so that under
    // the lock only its bytes are copied: the bytes this target writes for a QVSimpleEvent
    // of the same stamp and text. Short records only; a longer one goes as an event.
    class MessageRecord {
    public:
        static constexpr std::size_t kCapacity = 512;

        // From the message's UTF-8. False when the record would be longer than kCapacity,
        // or its bytes not the event's: where wchar_t is 16 bits the file writes U+FFFF,
        // which a wide stream takes for its end, as U+FFFD, while UTF-8 text keeps it.
        bool make(const EventStamp& stamp, std::string_view utf8Message) noexcept;
        // From the wide message, converted as the file converts it; false when the record
        // would be longer than kCapacity.
        bool make(const EventStamp& stamp, std::wstring_view message) noexcept;
        std::string_view bytes() const noexcept { return {bytes_, size_}; }

    private:
        // Writes the record up to its message, and gives where the message goes.
        char* begin(const TimestampText& timestamp, const ThreadIdText& threadId) noexcept;
        // Ends the record after its message, which ends at `at`.
        void end(char* at) noexcept;

        char bytes_[kCapacity];
        std::size_t size_ = 0;
    };

    explicit QVSimpleLogTarget(const std::wstring& path);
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
    bool writeMessageRecord(const EventStamp& stamp, std::wstring_view message) override;
    bool appendRecord(std::string_view bytes) override;
    IO::QVPendingOutput* endBatch() noexcept override;
    void sync() override;

private:
    // Appends text to the stream as its insertion does, straight into its buffer.
    void put(std::wstring_view text);

    // The buffer, then the stream over it: the stream goes first when the target does.
    LogFileBuffer buffer_;
    std::wostream stream_;
};

}  // namespace Nordvane::Quorvel::Logging
