// The suite's string class: both views are made at construction.
#include <NdvnQvCommon/QVString.h>

#include "text/Utf8.h"

namespace Nordvane::Quorvel::Common {

QVString::QVString() = default;

QVString::QVString(const char* text) : narrow_(text != nullptr ? text : "") {
    bool replaced = false;
    wide_ = Text::utf8ToWide(narrow_, replaced);
    // Invalid UTF-8 is replaced in the wide view, so the narrow view follows it: both views
    // then always hold the same characters. Valid text is kept as it came.
    if (replaced) {
        narrow_ = Text::wideToUtf8(wide_);
    }
}

QVString::QVString(const wchar_t* text) : narrow_(), wide_(text != nullptr ? text : L"") {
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
