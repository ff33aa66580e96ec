// The layout of a record's line: the one piece of code that knows it.
#pragma once

#include "logging/EventStamp.h"
#include "logging/RecordBuffer.h"
#include "logging/Utf8Encoder.h"

#include <cstddef>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// One record is one line, its pieces one after the other, nothing quoted or escaped:
//   begin        event="<type>"
//   stringField  , <key>="<value>"
//   typedField   ,<key>=<value>          blobField  ,<key>=BLOB(<size> bytes at 0x<address>)
//   raw          the text, unchanged
//   end          a line feed
// Wide text becomes UTF-8 bytes, with no byte order mark, whatever the process's locale; a
// wide value that is no character becomes U+FFFD (Utf8Encoder). Every piece goes into the
// record buffer at once. Not locked: the logger core serialises all calls.
class RecordLayout {
public:
    explicit RecordLayout(RecordBuffer& out) noexcept : out_(out) {}
    // A high surrogate still waiting for its other half becomes U+FFFD.
    ~RecordLayout();
    RecordLayout(const RecordLayout&) = delete;
    RecordLayout& operator=(const RecordLayout&) = delete;

    void begin(std::wstring_view typeName);
    void stringField(std::wstring_view key, std::wstring_view value);
    // `value` is the value's text, as the caller formats it.
    void typedField(std::wstring_view key, std::wstring_view value);
    void blobField(std::wstring_view key, std::wstring_view size, std::wstring_view address);
    void raw(std::wstring_view text);
    void end();

private:
    // Plain ASCII of the layout's own, after a surrogate left waiting.
    void put(std::string_view ascii);
    void put(std::wstring_view text);

    RecordBuffer& out_;
    // One conversion for every piece, as if the line were one text: a surrogate pair split
    // over two pieces of raw text is still one character.
    Utf8Encoder encoder_;
};

// A message's record made whole at once, on the caller's thread before the core's lock, so
// that under the lock only its bytes are copied: the bytes the layout gives the record of a
// QVSimpleEvent of the same stamp and text. Short records only; a longer one goes as an
// event.
class MessageRecord {
public:
    static constexpr std::size_t kCapacity = 512;

    // From the message's UTF-8. False when the record would be longer than kCapacity, or its
    // bytes not the event's: where wchar_t is 16 bits the layout writes U+FFFF, which a wide
    // stream takes for its end, as U+FFFD, while UTF-8 text keeps it.
    bool make(const EventStamp& stamp, std::string_view utf8Message) noexcept;
    // From the wide message, converted as the layout converts it; false when the record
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

}  // namespace Nordvane::Quorvel::Logging
