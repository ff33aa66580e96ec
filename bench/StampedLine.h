// The least a logger of these lines must do per message: read the clock, break it down and
// write the stamp and the line by hand. Shared by the floor's row and the instruction count.
#pragma once

#include "BenchSupport.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string_view>

namespace NdvnQvBench {

// Room for one stamped line of the benchmark's message.
inline constexpr std::size_t kStampedLineRoom = 256;

namespace StampedLineDetail {

// Writes `value` as exactly `digits` decimal digits and returns the end.
inline char* putDigits(char* at, long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

inline char* putText(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

}  // namespace StampedLineDetail

// Writes the line, stamped now, into `line` (kStampedLineRoom bytes) and returns its length.
inline std::size_t stampLine(char* line, std::string_view threadId) {
    using StampedLineDetail::putDigits;
    using StampedLineDetail::putText;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char* at = putText(line, "event=\"SimpleEvent\", timestamp=\"");
    at = putDigits(at, utc.tm_year + 1900L, 4);
    *at++ = '-';
    at = putDigits(at, utc.tm_mon + 1L, 2);
    *at++ = '-';
    at = putDigits(at, utc.tm_mday, 2);
    *at++ = 'T';
    at = putDigits(at, utc.tm_hour, 2);
    *at++ = ':';
    at = putDigits(at, utc.tm_min, 2);
    *at++ = ':';
    at = putDigits(at, utc.tm_sec, 2);
    *at++ = '.';
    at = putDigits(at, now.tv_nsec / 1000, 6);
    at = putText(at, "\", threadId=\"");
    at = putText(at, threadId);
    at = putText(at, "\", message=\"");
    at = putText(at, kMessage);
    at = putText(at, "\"\n");
    return static_cast<std::size_t>(at - line);
}

}  // namespace NdvnQvBench
