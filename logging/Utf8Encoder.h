// The log file's conversion of wide text to bytes: UTF-8, whatever the process's locale.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Logging {

// Writes every character from U+0000 to U+10FFFF as its UTF-8 bytes, with no byte order
// mark. A wide value that is no character (a lone surrogate; with 32-bit wchar_t also a
// value past U+10FFFF or below zero) becomes U+FFFD, one for each such value, so the
// conversion never fails and a record never loses more than that value. So does the one
// value that a wide stream buffer takes for its end-of-file mark (U+FFFF where wchar_t is 16
// bits; -1, no character anyway, where it is 32), as the file has always written it.
//
// Text may come in any number of pieces and go into room of any size. With 16-bit wchar_t a
// surrogate pair is one character: a high surrogate at the end of one piece waits here for
// the low one that starts the next; one still waiting at the end becomes U+FFFD.
class Utf8Encoder {
public:
    // The most bytes that one wide unit can give: with 16-bit wchar_t, the U+FFFD of a high
    // surrogate left waiting and then the unit's own three bytes.
    static constexpr int kMaxBytesPerUnit = sizeof(wchar_t) == 2 ? 6 : 4;

    // Converts from `from` up to `fromEnd` into the room from `to` up to `toEnd`, moving
    // both on past what it converted; it stops early only where the next character's bytes
    // do not fit.
    void encode(const wchar_t*& from, const wchar_t* fromEnd, char*& to, char* toEnd);
    // Writes the U+FFFD of a high surrogate still waiting, if room for it is left (three
    // bytes); false if it did not fit.
    bool finish(char*& to, char* toEnd);

private:
    // The high surrogate waiting for its low half; zero when none waits.
    std::uint32_t pending_ = 0;
};

}  // namespace Nordvane::Quorvel::Logging
