// The suite's string class: both views are made at construction.
#include <NdvnQvCommon/QVString.h>

#include "text/Utf8.h"

#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>

namespace Nordvane::Quorvel::Common {
namespace {

// The wide units that hold `bytes` bytes of narrow text after the wide text.
constexpr std::size_t unitsFor(std::size_t bytes) {
    // Rounds up so that a partly filled last unit is still counted: with a 4-byte wchar_t, 6 bytes
    // give (6 + 3) / 4 = 2 units.
    return (bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t);
}

template <typename Char>
bool isAscii(const Char* text, std::size_t length) {
    // ORs all the units together, so one bit at or above 0x80 anywhere survives to the final test:
    // 0x41 | 0xC3 is 0xC3, not ASCII. Empty text leaves 0 and counts as ASCII.
    unsigned long any = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that a negative wide value is no ASCII either.
        any |= static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    }
    return any < 0x80;
}

}  // namespace

QVString::QVString() : QVString(static_cast<const char*>(nullptr)) {}

QVString::QVString(const char* text) : inline_() {
    const char* const given = text != nullptr ? text : "";
    const std::size_t length = std::strlen(given);
    // ASCII has the same values in both views, so one pass fills them without the converters and
    // their temporary strings.
    if (isAscii(given, length)) {
        assignAscii(given, length);
        return;
    }
    bool replaced = false;
    const std::string narrow(given, length);
    const std::wstring wide = Text::utf8ToWide(narrow, replaced);
    // Invalid UTF-8 is replaced in the wide view, so the narrow view follows it: both views
    // then always hold the same characters. Valid text is kept as it came.
    if (replaced) {
        const std::string mended = Text::wideToUtf8(wide);
        assign(mended.data(), mended.size(), wide.data(), wide.size());
    } else {
        assign(narrow.data(), narrow.size(), wide.data(), wide.size());
    }
}

QVString::QVString(const wchar_t* text) : inline_() {
    const wchar_t* const given = text != nullptr ? text : L"";
    const std::size_t length = std::wcslen(given);
    if (isAscii(given, length)) {
        assignAscii(given, length);
        return;
    }
    const std::string narrow = Text::wideToUtf8(std::wstring(given, length));
    assign(narrow.data(), narrow.size(), given, length);
}

// The lengths are not stored, so they are measured again; the copy gets its own memory and shares
// no block with the source.
QVString::QVString(const QVString& other) : inline_() {
    assign(other.narrow_, std::strlen(other.narrow_), other.wide_, std::wcslen(other.wide_));
}

QVString::QVString(QVString&& other) noexcept : inline_() { take(other); }

QVString& QVString::operator=(const QVString& other) {
    if (this != &other) {
        // The copy is made before anything here changes, so if its allocation throws, this string
        // keeps its old text.
        QVString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QVString& QVString::operator=(QVString&& other) noexcept {
    if (this != &other) {
        // Must come before take(), which leaves heap_ alone when the other text is inline. A stale
        // block would later make a move from this string take the heap branch while its views
        // point into inline_.
        heap_.reset();
        take(other);
    }
    return *this;
}

QVString::~QVString() = default;

void QVString::take(QVString& other) noexcept {
    if (other.heap_ != nullptr) {
        // The block itself does not move, so the other's pointers into it stay right.
        heap_ = std::move(other.heap_);
        wide_ = other.wide_;
        narrow_ = other.narrow_;
    } else {
        std::memcpy(inline_, other.inline_, sizeof inline_);
        // Inline text changes address with its string, so each view is rebuilt from its offset in
        // the other's buffer.
        wide_ = inline_ + (other.wide_ - other.inline_);
        narrow_ = reinterpret_cast<const char*>(inline_) +
                  (other.narrow_ - reinterpret_cast<const char*>(other.inline_));
    }
    // What is left is the empty string.
    other.inline_[0] = L'\0';
    other.wide_ = other.inline_;
    // Both views share the one zero unit, whose first byte also ends the narrow text.
    other.narrow_ = reinterpret_cast<const char*>(other.inline_);
}

wchar_t* QVString::reserve(std::size_t units) {
    // With 4-byte units there are 32 inline: 24 ASCII characters need 25 + 7 = 32 and fit, 25 need
    // 33 and go to the heap.
    if (units <= kInlineUnits) {
        return inline_;
    }
    heap_ = std::make_unique<wchar_t[]>(units);
    return heap_.get();
}

void QVString::assign(const char* narrow, std::size_t narrowLength, const wchar_t* wide,
                      std::size_t wideLength) {
    wchar_t* const to = reserve(wideLength + 1 + unitsFor(narrowLength + 1));
    std::memcpy(to, wide, wideLength * sizeof(wchar_t));
    to[wideLength] = L'\0';
    // The narrow text starts on the unit after the wide NUL.
    char* const narrowTo = reinterpret_cast<char*>(to + wideLength + 1);
    std::memcpy(narrowTo, narrow, narrowLength);
    narrowTo[narrowLength] = '\0';
    wide_ = to;
    narrow_ = narrowTo;
}

template <typename Char>
void QVString::assignAscii(const Char* text, std::size_t length) {
    wchar_t* const to = reserve(length + 1 + unitsFor(length + 1));
    char* const narrowTo = reinterpret_cast<char*>(to + length + 1);
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = static_cast<wchar_t>(text[i]);
        narrowTo[i] = static_cast<char>(text[i]);
    }
    to[length] = L'\0';
    narrowTo[length] = '\0';
    wide_ = to;
    narrow_ = narrowTo;
}

const char* QVString::c_str() const noexcept { return narrow_; }
const wchar_t* QVString::w_str() const noexcept { return wide_; }
bool QVString::Empty() const noexcept { return wide_[0] == L'\0'; }

}  // namespace Nordvane::Quorvel::Common
