// Wide-to-byte conversion of the log file that never fails: a character the encoding
// cannot hold becomes "?" and the conversion goes on.
#pragma once

#include <cwchar>
#include <locale>

namespace Nordvane::Quorvel::Logging {

// Converts as `base`'s own wide-to-narrow conversion does, with two changes:
//  - in the classic locale, U+0000..U+00FF become the byte of the same value (ISO 8859-1),
//    which the standard library's "C" conversion does not do by itself;
//  - a character that cannot be converted is written as "?" instead of failing the
//    stream, which would discard the rest of the file and everything still buffered.
// Output only: reading back goes through `base` unchanged.
class SubstitutingCodecvt final : public std::codecvt<wchar_t, char, std::mbstate_t> {
public:
    explicit SubstitutingCodecvt(const std::locale& base);

    // True when the locale converts as the classic one, to ISO 8859-1.
    static bool convertsAsClassic(const std::locale& locale);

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

private:
    using Base = std::codecvt<wchar_t, char, std::mbstate_t>;

    std::locale baseLocale_;  // keeps base_ alive
    const Base& base_;
    bool latin1_;
};

// A copy of `base` whose wide-to-narrow conversion is a SubstitutingCodecvt over it.
std::locale withSubstitutingConversion(const std::locale& base);

}  // namespace Nordvane::Quorvel::Logging
