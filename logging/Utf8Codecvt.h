// The log file's conversion of wide text to bytes: UTF-8, whatever the process's locale.
#pragma once

#include <cwchar>
#include <locale>

namespace Nordvane::Quorvel::Logging {

// Writes every character from U+0000 to U+10FFFF as its UTF-8 bytes, with no byte order
// mark. A wide value that is no character (a lone surrogate; with 32-bit wchar_t also a
// value past U+10FFFF or below zero) becomes U+FFFD, one for each such value, so the
// conversion never fails and a record never loses more than that value.
//
// With 16-bit wchar_t a surrogate pair is one character. The file buffer converts its text
// in pieces, so a high surrogate at the end of one piece waits in the conversion state for
// the low one that starts the next; one still waiting when the file closes becomes U+FFFD.
//
// Output only: the log never reads its file back through this conversion.
class Utf8Codecvt final : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    // Reference-counted: the locale that holds it frees it with its last copy.
    Utf8Codecvt() : std::codecvt<wchar_t, char, std::mbstate_t>(std::size_t{0}) {}

protected:
    result do_out(state_type& state, const intern_type* from, const intern_type* fromEnd,
                  const intern_type*& fromNext, extern_type* to, extern_type* toEnd,
                  extern_type*& toNext) const override;
    result do_unshift(state_type& state, extern_type* to, extern_type* toEnd,
                      extern_type*& toNext) const override;
    result do_in(state_type& state, const extern_type* from, const extern_type* fromEnd,
                 const extern_type*& fromNext, intern_type* to, intern_type* toEnd,
                 intern_type*& toNext) const override;
    int do_encoding() const noexcept override;
    bool do_always_noconv() const noexcept override;
    int do_length(state_type& state, const extern_type* from, const extern_type* end,
                  std::size_t max) const override;
    int do_max_length() const noexcept override;
};

// A copy of `base` (its number formats kept) whose wide-to-narrow conversion is UTF-8.
std::locale withUtf8Conversion(const std::locale& base);

}  // namespace Nordvane::Quorvel::Logging
