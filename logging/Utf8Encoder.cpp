// UTF-8 output of the log file.
#include "logging/Utf8Encoder.h"

#include "text/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Nordvane::Quorvel::Logging {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

// The wide value that a standard stream buffer takes for its end-of-file mark.
constexpr std::uint32_t kEndOfFileUnit = kWideIsUtf16 ? 0xFFFF : 0xFFFFFFFF;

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
    // The bits above ASCII of every unit in a 64-bit word, for checking a block a word at a
    // time (a negative 32-bit wchar_t has them too).
    constexpr std::uint64_t kAboveAscii = kWideIsUtf16 ? 0xFF80FF80FF80FF80 : 0xFFFFFF80FFFFFF80;
    for (; done + kBlock <= limit; done += kBlock) {
        Unit block[kBlock];
        std::memcpy(block, from + done, sizeof block);
        std::uint64_t words[kBlock * sizeof(Unit) / sizeof(std::uint64_t)];
        std::memcpy(words, block, sizeof block);
        std::uint64_t any = 0;
        for (const std::uint64_t word : words) {
            any |= word;
        }
        if ((any & kAboveAscii) != 0) {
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

void Utf8Encoder::encode(const wchar_t*& from, const wchar_t* fromEnd, char*& to, char* toEnd) {
    while (from != fromEnd) {
        if (pending_ == 0) {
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
        if (pending_ != 0) {
            if (Text::isLowSurrogate(unit)) {
                character = Text::joinSurrogates(pending_, unit);
            } else {
                character = Text::kReplacementCharacter;  // the waiting half was alone
                consumesUnit = false;
            }
        } else if (kWideIsUtf16 && Text::isHighSurrogate(unit)) {
            pending_ = unit;
            ++from;
            continue;
        } else if (unit == kEndOfFileUnit) {
            character = Text::kReplacementCharacter;
        } else {
            character = static_cast<char32_t>(unit);  // lone surrogates become U+FFFD below
        }
        char bytes[4];
        const std::size_t length = Text::encodeUtf8(character, bytes);
        if (static_cast<std::size_t>(toEnd - to) < length) {
            break;  // the caller makes room and converts the rest
        }
        std::memcpy(to, bytes, length);
        to += length;
        pending_ = 0;
        if (consumesUnit) {
            ++from;
        }
    }
}

bool Utf8Encoder::finish(char*& to, char* toEnd) {
    if (pending_ == 0) {
        return true;
    }
    char bytes[4];
    const std::size_t length = Text::encodeUtf8(Text::kReplacementCharacter, bytes);
    if (static_cast<std::size_t>(toEnd - to) < length) {
        return false;
    }
    std::memcpy(to, bytes, length);
    to += length;
    pending_ = 0;
    return true;
}

}  // namespace Nordvane::Quorvel::Logging
