// UTF-8 output of the log file.
#include "logging/Utf8Codecvt.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Nordvane::Quorvel::Logging {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// The high surrogate waiting for its low half, kept in the conversion state between pieces
// of text; zero (the state's initial value) when none waits.
static_assert(sizeof(std::mbstate_t) >= sizeof(std::uint32_t), "the state holds a surrogate");

std::uint32_t pendingSurrogate(const std::mbstate_t& state) {
    std::uint32_t unit = 0;
    std::memcpy(&unit, &state, sizeof unit);
    return unit;
}

void setPendingSurrogate(std::mbstate_t& state, std::uint32_t unit) {
    std::memcpy(&state, &unit, sizeof unit);
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The wide value as an unsigned number: with a signed 32-bit wchar_t a negative value
// becomes one past U+10FFFF, which is written as U+FFFD.
std::uint32_t unitOf(wchar_t c) {
    if constexpr (kWideIsUtf16) {
        return static_cast<std::uint16_t>(c);
    } else {
        return static_cast<std::uint32_t>(c);
    }
}

// Plain ASCII is most of every record, one byte per character. Copies the ASCII units at the
// start of `from`, at most `room` of them, and gives their number. Blocks of a fixed size
// are checked and copied in loops without early exits, which the compiler vectorises; each
// block is read into a local array first, since the bytes written might otherwise alias it.
std::size_t copyAscii(const wchar_t* from, std::ptrdiff_t room, char* to) {
    // Unsigned, so that a negative 32-bit wchar_t is no ASCII either.
    using Unit = std::conditional_t<kWideIsUtf16, std::uint16_t, std::uint32_t>;
    static_assert(sizeof(Unit) == sizeof(wchar_t), "a unit is a wide character's bits");
    constexpr std::size_t kBlock = 16;
    const auto limit = static_cast<std::size_t>(room);
    std::size_t done = 0;
    for (; done + kBlock <= limit; done += kBlock) {
        Unit block[kBlock];
        std::memcpy(block, from + done, sizeof block);
        Unit any = 0;
        for (const Unit unit : block) {
            any |= unit;
        }
        if (any >= 0x80) {
            break;
        }
        for (std::size_t i = 0; i < kBlock; ++i) {
            to[done + i] = static_cast<char>(block[i]);
        }
    }
    while (done < limit && unitOf(from[done]) < 0x80) {
        to[done] = static_cast<char>(from[done]);
        ++done;
    }
    return done;
}

}  // namespace

Utf8Codecvt::result Utf8Codecvt::do_out(state_type& state, const intern_type* from,
                                        const intern_type* fromEnd, const intern_type*& fromNext,
                                        extern_type* to, extern_type* toEnd,
                                        extern_type*& toNext) const {
    std::uint32_t pending = pendingSurrogate(state);
    while (from != fromEnd) {
        if (pending == 0) {
            const std::size_t ascii =
                copyAscii(from, std::min<std::ptrdiff_t>(fromEnd - from, toEnd - to), to);
            from += ascii;
            to += ascii;
        }
        if (from == fromEnd) {
            break;
        }
        const std::uint32_t unit = unitOf(*from);
        char32_t character = 0;
        bool consumesUnit = true;
        if (pending != 0) {
            if (isLowSurrogate(unit)) {
                character = 0x10000 + ((pending - 0xD800) << 10) + (unit - 0xDC00);
            } else {
                character = Platform::kReplacementCharacter;  // the waiting half was alone
                consumesUnit = false;
            }
        } else if (kWideIsUtf16 && isHighSurrogate(unit)) {
            pending = unit;
            ++from;
            continue;
        } else {
            character = static_cast<char32_t>(unit);  // lone surrogates become U+FFFD below
        }
        char bytes[4];
        const std::size_t length = Platform::encodeUtf8(character, bytes);
        if (static_cast<std::size_t>(toEnd - to) < length) {
            break;  // the caller makes room and converts the rest
        }
        std::memcpy(to, bytes, length);
        to += length;
        pending = 0;
        if (consumesUnit) {
            ++from;
        }
    }
    setPendingSurrogate(state, pending);
    fromNext = from;
    toNext = to;
    return from == fromEnd ? ok : partial;
}

Utf8Codecvt::result Utf8Codecvt::do_unshift(state_type& state, extern_type* to, extern_type* toEnd,
                                            extern_type*& toNext) const {
    toNext = to;
    if (pendingSurrogate(state) == 0) {
        return noconv;
    }
    char bytes[4];
    const std::size_t length = Platform::encodeUtf8(Platform::kReplacementCharacter, bytes);
    if (static_cast<std::size_t>(toEnd - to) < length) {
        return partial;
    }
    std::memcpy(to, bytes, length);
    toNext = to + length;
    setPendingSurrogate(state, 0);
    return ok;
}

Utf8Codecvt::result Utf8Codecvt::do_in(state_type& /*state*/, const extern_type* from,
                                       const extern_type* /*fromEnd*/, const extern_type*& fromNext,
                                       intern_type* to, intern_type* /*toEnd*/,
                                       intern_type*& toNext) const {
    fromNext = from;
    toNext = to;
    return error;
}

int Utf8Codecvt::do_encoding() const noexcept { return 0; }  // variable width, no shift states

bool Utf8Codecvt::do_always_noconv() const noexcept { return false; }

int Utf8Codecvt::do_length(state_type& /*state*/, const extern_type* /*from*/,
                           const extern_type* /*end*/, std::size_t /*max*/) const {
    return 0;
}

int Utf8Codecvt::do_max_length() const noexcept {
    // With 16-bit wchar_t one unit can give the U+FFFD of a high surrogate left waiting by
    // the previous piece and then its own three bytes; the file buffer sizes its byte buffer
    // from this bound, and a conversion that does not fit there would lose text.
    return kWideIsUtf16 ? 6 : 4;
}

std::locale withUtf8Conversion(const std::locale& base) {
    // The locale takes ownership of the facet and frees it with its last copy.
    return std::locale(base, new Utf8Codecvt);
}

}  // namespace Nordvane::Quorvel::Logging
