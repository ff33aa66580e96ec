// Wide-to-byte conversion of the log file that never fails.
#include "logging/SubstitutingCodecvt.h"

#include <algorithm>

namespace Nordvane::Quorvel::Logging {
namespace {
// Turns wide text into bytes for a stream, either by copying values up to 0xFF directly or by
// passing each character to the facet of a base locale. The constructor chooses the way once, and
// the output, unshift, encoding and width methods all follow that choice, so what they report
// matches the bytes written. The shift state belongs to the caller; the facet's own members are
// not changed after construction.
constexpr char kSubstitute = '?';
constexpr wchar_t kLastLatin1 = 0xFF;
}  // namespace

SubstitutingCodecvt::SubstitutingCodecvt(const std::locale& base)
    : Base(std::size_t{0}),  // reference-counted: the locale that holds it frees it
      baseLocale_(base),
      base_(std::use_facet<Base>(baseLocale_)),
      latin1_(convertsAsClassic(base)) {}

// Equal facet addresses mean the locale shares the classic conversion itself; the name test also
// accepts a locale that carries a separate facet object under a classic name.
bool SubstitutingCodecvt::convertsAsClassic(const std::locale& locale) {
    if (&std::use_facet<Base>(locale) == &std::use_facet<Base>(std::locale::classic())) {
        return true;
    }
    const std::string name = locale.name();
    return name == "C" || name == "POSIX";
}

// Never returns error. Partial means the output ran out, with fromNext at the first character not
// yet converted: in Latin-1 mode, five characters into three bytes give three bytes and partial.
SubstitutingCodecvt::result SubstitutingCodecvt::do_out(state_type& state, const intern_type* from,
                                                        const intern_type* fromEnd,
                                                        const intern_type*& fromNext,
                                                        extern_type* to, extern_type* toEnd,
                                                        extern_type*& toNext) const {
    const int longest = do_max_length();
    while (from != fromEnd && to != toEnd) {
        const wchar_t c = *from;
        if (latin1_) {
            *to++ = c >= 0 && c <= kLastLatin1 ? static_cast<char>(static_cast<unsigned char>(c))
                                               : kSubstitute;
            ++from;
            continue;
        }
        // One character at a time, so a failure costs that character only.
        const state_type before = state;
        const intern_type* converted = nullptr;
        extern_type* written = nullptr;
        const result r = base_.out(state, from, from + 1, converted, to, toEnd, written);
        if (r == ok && converted == from + 1) {
            to = written;
            ++from;
            continue;
        }
        // The failed attempt may have changed the shift state, which must match the bytes really
        // written.
        state = before;
        // With a longest of 4 and 2 bytes left, the character may only lack room, so it stays
        // unconsumed for the next call. With 4 left, room is not the cause and it is substituted.
        if (r == partial && toEnd - to < longest) {
            break;  // the caller must make room first
        }
        *to++ = kSubstitute;
        ++from;
    }
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
}

SubstitutingCodecvt::result SubstitutingCodecvt::do_unshift(state_type& state, extern_type* to,
                                                            extern_type* toEnd,
                                                            extern_type*& toNext) const {
    // One-byte output has no shift state to end.
    if (latin1_) {
        toNext = to;
        return noconv;
    }
    return base_.unshift(state, to, toEnd, toNext);
}

SubstitutingCodecvt::result SubstitutingCodecvt::do_in(state_type& state, const extern_type* from,
                                                       const extern_type* fromEnd,
                                                       const extern_type*& fromNext,
                                                       intern_type* to, intern_type* toEnd,
                                                       intern_type*& toNext) const {
    return base_.in(state, from, fromEnd, fromNext, to, toEnd, toNext);
}

int SubstitutingCodecvt::do_encoding() const noexcept { return latin1_ ? 1 : base_.encoding(); }

bool SubstitutingCodecvt::do_always_noconv() const noexcept { return false; }

int SubstitutingCodecvt::do_length(state_type& state, const extern_type* from,
                                   const extern_type* end, std::size_t max) const {
    return base_.length(state, from, end, max);
}

int SubstitutingCodecvt::do_max_length() const noexcept {
    // At least 1, so that the room test in do_out has a usable bound.
    return latin1_ ? 1 : std::max(1, base_.max_length());
}

std::locale withSubstitutingConversion(const std::locale& base) {
    // The locale takes ownership of the facet and frees it with its last copy.
    return std::locale(base, new SubstitutingCodecvt(base));
}

}  // namespace Nordvane::Quorvel::Logging
