// Conversion between UTF-8 and wide text (UTF-32 or UTF-16, by the size of wchar_t), and the
// one rule of what is a character. Plain code with no system in it, shared by the product
// (the log file's encoder, Linux file names) and the suite's string stand-in.
#pragma once

#include <cstddef>
#include <string>

namespace Nordvane::Quorvel::Text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// A UTF-16 surrogate pair joins a high half (U+D800..U+DBFF) and a low one (U+DC00..U+DFFF)
// into one character from U+10000 on; a half without the other is no character.
constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr char32_t joinSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Every value up to U+10FFFF but the surrogates.
constexpr bool isCharacter(char32_t cp) { return cp <= 0x10FFFF && !isSurrogate(cp); }

// Writes the UTF-8 bytes of `cp` to `out` (room for four) and gives their number. A value
// that is no character becomes U+FFFD.
inline std::size_t encodeUtf8(char32_t cp, char* out) {
    if (!isCharacter(cp)) {
        cp = kReplacementCharacter;
    }
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void appendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, encodeUtf8(cp, bytes));
}

inline void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}

// Wide text to UTF-8. Unpaired surrogates and values past U+10FFFF become U+FFFD.
inline std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto cp = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (isHighSurrogate(cp) && i + 1 < text.size()) {
                const auto low = static_cast<char32_t>(text[i + 1]);
                if (isLowSurrogate(low)) {
                    cp = joinSurrogates(cp, low);
                    ++i;
                }
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

// UTF-8 to wide text. Each malformed or overlong sequence, encoded surrogate or value past
// U+10FFFF becomes one U+FFFD, and decoding goes on after it; `replaced` tells whether any did.
inline std::wstring utf8ToWide(const std::string& text, bool& replaced) {
    replaced = false;
    std::wstring out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07u;
            minimum = 0x10000;
        }
        std::size_t taken = 1;
        bool valid = length != 0;
        while (valid && taken < length) {
            if (i + taken >= n) {
                valid = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + taken]);
            if ((next & 0xC0u) != 0x80u) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3Fu);
            ++taken;
        }
        if (valid && (cp < minimum || !isCharacter(cp))) {
            valid = false;
        }
        replaced = replaced || !valid;
        appendWide(out, valid ? cp : kReplacementCharacter);
        i += taken;
    }
    return out;
}

inline std::wstring utf8ToWide(const std::string& text) {
    bool replaced = false;
    return utf8ToWide(text, replaced);
}

}  // namespace Nordvane::Quorvel::Text
