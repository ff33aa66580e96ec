// The log file target: key/value records as lines of text.
#include "logging/QVSimpleLogTarget.h"

#include "logging/Utf8Encoder.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <streambuf>
#include <string_view>

namespace Nordvane::Quorvel::Logging {
namespace {

constexpr std::wstring_view kEventOpen = L"event=\"";
constexpr std::wstring_view kQuote = L"\"";
constexpr std::wstring_view kLineFeed = L"\n";

}  // namespace

namespace {

// The pieces of a message's record around its texts, in QVSimpleEvent's order, each as
// writeString and beginRecord lay them out.
constexpr std::string_view kTimestampOpen = "event=\"SimpleEvent\", timestamp=\"";
constexpr std::string_view kThreadIdOpen = "\", threadId=\"";
constexpr std::string_view kMessageOpen = "\", message=\"";
constexpr std::string_view kRecordEnd = "\"\n";
constexpr std::size_t kFixedBytes =
    kTimestampOpen.size() + kThreadIdOpen.size() + kMessageOpen.size() + kRecordEnd.size();
static_assert(QVSimpleLogTarget::MessageRecord::kCapacity >
                  kFixedBytes + TimestampText::kLongest + ThreadIdText::kLongest,
              "a record of the longest stamp has room for a message");

char* putBytes(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace

char* QVSimpleLogTarget::MessageRecord::begin(const TimestampText& timestamp,
                                              const ThreadIdText& threadId) noexcept {
    char* at = putBytes(bytes_, kTimestampOpen);
    at = putBytes(at, {timestamp.begin(), timestamp.size()});
    at = putBytes(at, kThreadIdOpen);
    at = putBytes(at, {threadId.begin(), threadId.size()});
    return putBytes(at, kMessageOpen);
}

void QVSimpleLogTarget::MessageRecord::end(char* at) noexcept {
    size_ = static_cast<std::size_t>(putBytes(at, kRecordEnd) - bytes_);
}

bool QVSimpleLogTarget::MessageRecord::make(const EventStamp& stamp,
                                            std::string_view utf8Message) noexcept {
    if constexpr (sizeof(wchar_t) == 2) {
        if (utf8Message.find("\xEF\xBF\xBF") != std::string_view::npos) {
            return false;
        }
    }
    const TimestampText timestamp = stamp.timestamp();
    const ThreadIdText threadId = stamp.threadId();
    if (utf8Message.size() > kCapacity - kFixedBytes - timestamp.size() - threadId.size()) {
        return false;
    }
    end(putBytes(begin(timestamp, threadId), utf8Message));
    return true;
}

bool QVSimpleLogTarget::MessageRecord::make(const EventStamp& stamp,
                                            std::wstring_view message) noexcept {
    if (message.size() > kCapacity) {
        return false;  // more bytes than fit, whatever the characters
    }
    char* at = begin(stamp.timestamp(), stamp.threadId());
    char* const room = bytes_ + kCapacity - kRecordEnd.size();
    // As the file converts it, a high surrogate left waiting at the end included.
    Utf8Encoder encoder;
    const wchar_t* from = message.data();
    encoder.encode(from, message.data() + message.size(), at, room);
    if (from != message.data() + message.size() || !encoder.finish(at, room)) {
        return false;
    }
    end(at);
    return true;
}

// The stream takes the global locale of this moment, whose number formats it keeps; the
// buffer converts to UTF-8 whatever that locale says of characters.
QVSimpleLogTarget::QVSimpleLogTarget(const std::wstring& path) : buffer_(path), stream_(&buffer_) {
    if (!buffer_.isOpen()) {
        stream_.setstate(std::ios_base::failbit);
    }
}

// The buffer writes what it still holds and closes the file when it goes, after the stream.
QVSimpleLogTarget::~QVSimpleLogTarget() = default;

void QVSimpleLogTarget::writeBlob(std::wstring_view key, const void* data, std::uint64_t size) {
    auto& out = stream_;
    out << L',' << key << L"=BLOB(" << size << L" bytes at 0x";
    // The address always has the 64-bit pointer form: 16 upper-case hexadecimal digits.
    const auto flags = out.flags();
    const wchar_t fill = out.fill();
    out << std::hex << std::uppercase << std::setfill(L'0') << std::setw(16)
        << reinterpret_cast<std::uintptr_t>(data);
    out.flags(flags);
    out.fill(fill);
    out << std::dec << L')';
}

void QVSimpleLogTarget::writeInt32(std::wstring_view key, std::int32_t value) {
    stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeDouble(std::wstring_view key, double value) {
    stream_ << L',' << key << L'=';
    stream_.precision(10);
    stream_ << value;
}

void QVSimpleLogTarget::writeString(std::wstring_view key, std::wstring_view value) {
    constexpr std::wstring_view kOpen = L", ";
    constexpr std::wstring_view kEquals = L"=\"";
    const std::size_t size =
        kOpen.size() + key.size() + kEquals.size() + value.size() + kQuote.size();
    wchar_t* at = stream_.good() ? buffer_.room(size) : nullptr;
    if (at == nullptr) {
        writeRaw(kOpen);
        writeRaw(key);
        writeRaw(kEquals);
        writeRaw(value);
        writeRaw(kQuote);
        return;
    }
    // Straight into the buffer, one copy each; the fixed pieces, of known length, need no call.
    at = std::copy(kOpen.begin(), kOpen.end(), at);
    at = std::copy(key.begin(), key.end(), at);
    at = std::copy(kEquals.begin(), kEquals.end(), at);
    at = std::copy(value.begin(), value.end(), at);
    std::copy(kQuote.begin(), kQuote.end(), at);
    buffer_.keep(size);
}

void QVSimpleLogTarget::writeBool(std::wstring_view key, bool value) {
    stream_ << L',' << key << L'=' << std::boolalpha << value << std::noboolalpha;
}

void QVSimpleLogTarget::writeInt64(std::wstring_view key, std::int64_t value) {
    stream_ << L',' << key << L'=' << value;
}

void QVSimpleLogTarget::writeRaw(std::wstring_view text) { put(text); }

void QVSimpleLogTarget::beginRecord(std::wstring_view typeName) {
    put(kEventOpen);
    put(typeName);
    put(kQuote);
}

void QVSimpleLogTarget::put(std::wstring_view text) {
    // What the insertion does: a stream that has failed takes nothing and is marked failed;
    // text the buffer does not take makes the stream bad. The exception mask stays empty, so
    // setting the state never throws.
    if (!stream_.good()) {
        stream_.setstate(std::ios_base::failbit);
    } else if (!buffer_.append(text)) {
        stream_.setstate(std::ios_base::badbit);
    }
}

void QVSimpleLogTarget::endRecord(std::wstring_view /*text*/) {
    writeRaw(kLineFeed);
    buffer_.endRecord();
}

bool QVSimpleLogTarget::writeMessageRecord(const EventStamp& stamp, std::wstring_view message) {
    // A short message's record is made whole on the stack and copied in, with no wide copy
    // of its texts on the way.
    MessageRecord record;
    return record.make(stamp, message) && appendRecord(record.bytes());
}

bool QVSimpleLogTarget::appendRecord(std::string_view bytes) {
    // Taken as put() takes text: dropped once the stream has failed.
    if (!stream_.good()) {
        stream_.setstate(std::ios_base::failbit);
    } else if (!buffer_.appendRecord(bytes)) {
        stream_.setstate(std::ios_base::badbit);
    }
    return true;
}

IO::QVPendingOutput* QVSimpleLogTarget::endBatch() noexcept { return buffer_.endBatch(); }

void QVSimpleLogTarget::sync() {
    // Straight to the buffer, also once the stream has failed: the buffer still waits for a
    // write it handed off before.
    if (buffer_.pubsync() == -1) {
        stream_.setstate(std::ios_base::badbit);
    }
}

}  // namespace Nordvane::Quorvel::Logging
