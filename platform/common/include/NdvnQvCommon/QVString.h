// The suite's string class: one text, readable as UTF-8 narrow text or as wide text.
#pragma once

#include <NdvnQvCommon/Export.h>

#include <cstddef>
#include <memory>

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
    // Both views in one piece of memory: the wide text and its NUL, then the narrow text and
    // its NUL. A short text is kept inside the string itself, a longer one in one block of
    // the heap, so that a short message's string allocates nothing.
    static constexpr std::size_t kInlineUnits = 128 / sizeof(wchar_t);

    // Keeps copies of both views (each given without its NUL).
    void assign(const char* narrow, std::size_t narrowLength, const wchar_t* wide,
                std::size_t wideLength);
    // Keeps ASCII text, narrow or wide, in both views.
    template <typename Char>
    void assignAscii(const Char* text, std::size_t length);
    // Takes what `other` holds, leaving it empty.
    void take(QVString& other) noexcept;
    // Room for `units` wide units, in the string or on the heap.
    wchar_t* reserve(std::size_t units);

    std::unique_ptr<wchar_t[]> heap_;
    wchar_t inline_[kInlineUnits];
    const wchar_t* wide_;
    const char* narrow_;
};

}  // namespace Nordvane::Quorvel::Common
