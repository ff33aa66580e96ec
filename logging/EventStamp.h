// When and on which thread an event was made, as text, fixed at construction.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Nordvane::Quorvel::Logging {

// A stamp's text: plain ASCII of a known greatest length, kept inside the stamp itself, so a
// stamp takes no memory of its own and is copied with its event.
template <std::size_t kCapacity>
class StampText {
public:
    static constexpr std::size_t kLongest = kCapacity;

    StampText() noexcept = default;
    // From `length` characters of ASCII, at most kCapacity of them.
    StampText(const char* text, std::size_t length) noexcept
        : length_(static_cast<unsigned char>(length)) {
        std::memcpy(text_, text, length);
    }

    // From `headLength` then `tailLength` characters of ASCII, at most kCapacity in all.
    StampText(const char* head, std::size_t headLength, const char* tail,
              std::size_t tailLength) noexcept
        : length_(static_cast<unsigned char>(headLength + tailLength)) {
        std::memcpy(text_, head, headLength);
        std::memcpy(text_ + headLength, tail, tailLength);
    }

    const char* begin() const noexcept { return text_; }
    const char* end() const noexcept { return text_ + length_; }
    std::size_t size() const noexcept { return length_; }
    // The text as wide units in `room` (kCapacity of them), for a sink that takes wide text.
    std::wstring_view widen(wchar_t* room) const noexcept {
        for (std::size_t i = 0; i < length_; ++i) {
            room[i] = static_cast<wchar_t>(text_[i]);
        }
        return {room, length_};
    }

private:
    char text_[kCapacity] = {};
    unsigned char length_ = 0;
};

// YYYY-MM-DDTHH:MM:SS.ffffff at the longest; an id of 32 bits in at most ten digits.
using TimestampText = StampText<26>;
using ThreadIdText = StampText<10>;

// Held by value inside its event, which keeps it const: a stamp never changes once made. It
// keeps the time and the thread as numbers; their texts are made when the record is written,
// the same texts as at the moment of reading.
class EventStamp {
public:
    // Reads the UTC clock (microseconds) and the calling thread's id, which each thread asks
    // of the system once and keeps. Throws what Boost's breakdown of the clock throws for a
    // time it cannot represent as a calendar date (std::out_of_range from the year 10000
    // on; a std::runtime_error where the system's runtime cannot break the time down).
    EventStamp();
    // A stamp for a given time and thread, so records can be compared byte for byte.
    EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread);

    // ISO 8601 extended, no zone: 2024-03-05T14:07:09.123456 (no fraction when it is zero).
    TimestampText timestamp() const noexcept;
    // The thread id in unsigned decimal.
    ThreadIdText threadId() const noexcept;
    // Both, as timestamp() and threadId() give them, for a record that holds both.
    struct Texts {
        TimestampText timestamp;
        ThreadIdText threadId;
    };
    Texts texts() const noexcept;

private:
    std::int64_t utcMicroseconds_;
    std::uint32_t thread_;
    // The text of a time outside the years the quick breakdown covers (1970 to 3000), made
    // at once, since only there may breaking it down fail; empty otherwise.
    TimestampText outsideText_;
};

// The timestamp text of a UTC time in microseconds since 1970-01-01 00:00:00, the same text
// as Boost's breakdown of its clock and its ISO 8601 extended form, with the same exceptions.
// Each thread keeps the text of the last whole second it wrote, so only the fraction is
// made anew within a second.
TimestampText utcTimestampText(std::int64_t utcMicroseconds);

// The thread-id text: the id in unsigned decimal, kept by each thread for the id it last
// wrote.
ThreadIdText threadIdText(std::uint32_t thread) noexcept;

// From now on each thread asks the system for its id once and keeps it: for fork handling
// (logging/ForkHandling.cpp) to call once its handlers are registered, so that a forked
// child's thread forgets it. Until then a stamp asks the system every time.
void keepOwnThreadIds() noexcept;
// Makes the calling thread ask the system for its id again at its next stamp; for the one
// thread of a forked child, whose id is not its parent's.
void forgetOwnThreadId() noexcept;

}  // namespace Nordvane::Quorvel::Logging
