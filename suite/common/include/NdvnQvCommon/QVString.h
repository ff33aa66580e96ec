// The suite's string class: one text, readable as UTF-8 narrow text or as wide text.
#pragma once

#include <NdvnQvCommon/Export.h>

#include <string>

namespace Nordvane::Quorvel::Common {

// A value type holding one text in both views. Both views are made when the string is
// built, so reading either is free and the pointers stay valid while the string lives
// unchanged. Narrow text is UTF-8: narrow text that is not valid UTF-8 is kept with U+FFFD
// in place of each bad sequence, in both views; wide text is kept as given, and a value in
// it that is no code point shows as U+FFFD in the narrow view.
class NDVNQV_COMMON_EXPORT QVString {
public:
    QVString();
    // Copies text up to its NUL; a null pointer gives the empty string.
    QVString(const char* text);     // NOLINT(google-explicit-constructor): used as a literal
    QVString(const wchar_t* text);  // NOLINT(google-explicit-constructor): used as a literal
    QVString(const QVString& other);
    QVString(QVString&& other) noexcept;
    QVString& operator=(const QVString& other);
    QVString& operator=(QVString&& other) noexcept;
    ~QVString();

    // NUL-terminated, never null.
    const char* c_str() const noexcept;
    const wchar_t* w_str() const noexcept;
    bool Empty() const noexcept;

private:
    std::string narrow_;
    std::wstring wide_;
};

}  // namespace Nordvane::Quorvel::Common
