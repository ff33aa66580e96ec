// The suite's string class: both views are made at construction.
#include <NdvnQvCommon/QVString.h>

#include "text/Utf8.h"

#include <cstddef>
#include <type_traits>

namespace Nordvane::Quorvel::Common {
namespace {

template <typename Char>
bool isAscii(const Char* text, std::size_t length) {
    unsigned long any = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that a negative wide value is no ASCII either.
        any |= static_cast<unsigned long>(static_cast<std::make_unsigned_t<Char>>(text[i]));
    }
    return any < 0x80;
}

}  // namespace

QVString::QVString() = default;

QVString::QVString(const char* text) : narrow_(text != nullptr ? text : "") {
    if (isAscii(narrow_.data(), narrow_.size())) {
        wide_.assign(narrow_.begin(), narrow_.end());  // nothing to decode
        return;
    }
    bool replaced = false;
    wide_ = Text::utf8ToWide(narrow_, replaced);
    // Invalid UTF-8 is replaced in the wide view, so the narrow view follows it: both views
    // then always hold the same characters. Valid text is kept as it came.
    if (replaced) {
        narrow_ = Text::wideToUtf8(wide_);
    }
}

QVString::QVString(const wchar_t* text) : narrow_(), wide_(text != nullptr ? text : L"") {
    if (isAscii(wide_.data(), wide_.size())) {
        narrow_.assign(wide_.begin(), wide_.end());  // nothing to encode
        return;
    }
    narrow_ = Text::wideToUtf8(wide_);
}

QVString::QVString(const QVString& other) = default;
QVString::QVString(QVString&& other) noexcept = default;
QVString& QVString::operator=(const QVString& other) = default;
QVString& QVString::operator=(QVString&& other) noexcept = default;
QVString::~QVString() = default;

const char* QVString::c_str() const noexcept { return narrow_.c_str(); }
const wchar_t* QVString::w_str() const noexcept { return wide_.c_str(); }
bool QVString::Empty() const noexcept { return wide_.empty(); }

}  // namespace Nordvane::Quorvel::Common
