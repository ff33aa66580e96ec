// The layout of a record's line.
#include "logging/RecordLayout.h"

#include "logging/EventFields.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace Nordvane::Quorvel::Logging {
namespace {

// The layout's own pieces, here and nowhere else.
constexpr std::string_view kEventOpen = "event=\"";
constexpr std::string_view kEventClose = "\"";
constexpr std::string_view kStringOpen = ", ";
constexpr std::string_view kStringEquals = "=\"";
constexpr std::string_view kStringClose = "\"";
constexpr std::string_view kTypedOpen = ",";
constexpr std::string_view kTypedEquals = "=";
constexpr std::string_view kBlobOpen = "BLOB(";
constexpr std::string_view kBlobAddress = " bytes at 0x";
constexpr std::string_view kBlobClose = ")";
constexpr std::string_view kRecordEnd = "\n";

// The pieces of a record laid out ahead, joined when compiled: ASCII bytes, or wide ASCII
// names taken for bytes.
struct Piece {
    constexpr Piece(std::string_view text) noexcept : narrow(text) {}
    constexpr Piece(std::wstring_view text) noexcept : wide(text), isWide(true) {}
    constexpr std::size_t size() const noexcept { return isWide ? wide.size() : narrow.size(); }
    constexpr char at(std::size_t i) const {
        if (isWide && static_cast<std::uint32_t>(wide[i]) >= 0x80) {
            throw std::logic_error("a name laid out ahead is ASCII");  // fails the compile
        }
        return isWide ? static_cast<char>(wide[i]) : narrow[i];
    }
    std::string_view narrow;
    std::wstring_view wide;
    bool isWide = false;
};

template <std::size_t kSize>
struct Joined {
    char text[kSize] = {};
    constexpr std::string_view view() const noexcept { return {text, kSize}; }
};

template <std::size_t kCount>
constexpr std::size_t joinedSize(const Piece (&pieces)[kCount]) noexcept {
    std::size_t size = 0;
    for (const Piece& piece : pieces) {
        size += piece.size();
    }
    return size;
}

template <std::size_t kSize, std::size_t kCount>
constexpr Joined<kSize> join(const Piece (&pieces)[kCount]) {
    Joined<kSize> joined;
    std::size_t to = 0;
    for (const Piece& piece : pieces) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            joined.text[to++] = piece.at(i);
        }
    }
    return joined;
}

// A message event's record around its texts, in QVSimpleEvent's order: begin, the stamp's
// two string fields, the message's, end.
constexpr Piece kTimestampOpenPieces[] = {
    kEventOpen,  EventFields::kSimpleEventType, kEventClose,
    kStringOpen, EventFields::kTimestampKey,    kStringEquals};
constexpr Piece kThreadIdOpenPieces[] = {kStringClose, kStringOpen, EventFields::kThreadIdKey,
                                         kStringEquals};
constexpr Piece kMessageOpenPieces[] = {kStringClose, kStringOpen, EventFields::kMessageKey,
                                        kStringEquals};
constexpr Piece kMessageEndPieces[] = {kStringClose, kRecordEnd};
constexpr auto kTimestampOpen = join<joinedSize(kTimestampOpenPieces)>(kTimestampOpenPieces);
constexpr auto kThreadIdOpen = join<joinedSize(kThreadIdOpenPieces)>(kThreadIdOpenPieces);
constexpr auto kMessageOpen = join<joinedSize(kMessageOpenPieces)>(kMessageOpenPieces);
constexpr auto kMessageEnd = join<joinedSize(kMessageEndPieces)>(kMessageEndPieces);
constexpr std::size_t kFixedBytes = kTimestampOpen.view().size() + kThreadIdOpen.view().size() +
                                    kMessageOpen.view().size() + kMessageEnd.view().size();
static_assert(MessageRecord::kCapacity >
                  kFixedBytes + TimestampText::kLongest + ThreadIdText::kLongest,
              "a record of the longest stamp has room for a message");

char* putBytes(char* at, std::string_view text) noexcept {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace

RecordLayout::~RecordLayout() {
    char* end = nullptr;
    if (char* at = out_.room(3, end)) {
        (void)encoder_.finish(at, end);
        out_.keep(at);
    }
}

void RecordLayout::put(std::string_view ascii) {
    char* end = nullptr;
    // Room for the U+FFFD of a surrogate left waiting too.
    char* at = out_.room(ascii.size() + 3, end);
    if (at == nullptr) {
        return;
    }
    (void)encoder_.finish(at, end);
    out_.keep(putBytes(at, ascii));
}

void RecordLayout::put(std::wstring_view text) {
    const wchar_t* from = text.data();
    const wchar_t* const fromEnd = from + text.size();
    while (from != fromEnd) {
        char* end = nullptr;
        // Converted straight into the buffer, as much as its room takes at a time.
        char* at = out_.room(Utf8Encoder::kMaxBytesPerUnit, end);
        if (at == nullptr) {
            return;
        }
        encoder_.encode(from, fromEnd, at, end);
        out_.keep(at);
    }
}

void RecordLayout::begin(std::wstring_view typeName) {
    put(kEventOpen);
    put(typeName);
    put(kEventClose);
}

void RecordLayout::stringField(std::wstring_view key, std::wstring_view value) {
    put(kStringOpen);
    put(key);
    put(kStringEquals);
    put(value);
    put(kStringClose);
}

void RecordLayout::typedField(std::wstring_view key, std::wstring_view value) {
    put(kTypedOpen);
    put(key);
    put(kTypedEquals);
    put(value);
}

void RecordLayout::blobField(std::wstring_view key, std::wstring_view size,
                             std::wstring_view address) {
    put(kTypedOpen);
    put(key);
    put(kTypedEquals);
    put(kBlobOpen);
    put(size);
    put(kBlobAddress);
    put(address);
    put(kBlobClose);
}

void RecordLayout::raw(std::wstring_view text) { put(text); }

void RecordLayout::end() {
    put(kRecordEnd);
    out_.endRecord();
}

char* MessageRecord::begin(const TimestampText& timestamp, const ThreadIdText& threadId) noexcept {
    char* at = putBytes(bytes_, kTimestampOpen.view());
    at = putBytes(at, {timestamp.begin(), timestamp.size()});
    at = putBytes(at, kThreadIdOpen.view());
    at = putBytes(at, {threadId.begin(), threadId.size()});
    return putBytes(at, kMessageOpen.view());
}

void MessageRecord::end(char* at) noexcept {
    size_ = static_cast<std::size_t>(putBytes(at, kMessageEnd.view()) - bytes_);
}

bool MessageRecord::make(const EventStamp& stamp, std::string_view utf8Message) noexcept {
    if constexpr (sizeof(wchar_t) == 2) {
        if (utf8Message.find("\xEF\xBF\xBF") != std::string_view::npos) {
            return false;
        }
    }
    const EventStamp::Texts texts = stamp.texts();
    if (utf8Message.size() >
        kCapacity - kFixedBytes - texts.timestamp.size() - texts.threadId.size()) {
        return false;
    }
    end(putBytes(begin(texts.timestamp, texts.threadId), utf8Message));
    return true;
}

bool MessageRecord::make(const EventStamp& stamp, std::wstring_view message) noexcept {
    if (message.size() > kCapacity) {
        return false;  // more bytes than fit, whatever the characters
    }
    const EventStamp::Texts texts = stamp.texts();
    char* at = begin(texts.timestamp, texts.threadId);
    char* const room = bytes_ + kCapacity - kMessageEnd.view().size();
    // As the layout converts it, a high surrogate left waiting at the end included.
    Utf8Encoder encoder;
    const wchar_t* from = message.data();
    encoder.encode(from, message.data() + message.size(), at, room);
    if (from != message.data() + message.size() || !encoder.finish(at, room)) {
        return false;
    }
    end(at);
    return true;
}

}  // namespace Nordvane::Quorvel::Logging
