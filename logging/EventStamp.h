// When and on which thread an event was made, as text, fixed at construction.
#pragma once

#include "logging/EventMemory.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>

namespace Nordvane::Quorvel::Logging {

// Held by value inside its event, which keeps it const: a stamp never changes once made.
struct EventStamp {
    // Reads the UTC clock (microseconds) and the calling thread's id, which each thread asks
    // of the system once and keeps. Throws what Boost's
    // breakdown of the clock throws for a time it cannot represent as a calendar date
    // (std::out_of_range from the year 10000 on; a std::runtime_error where the system's
    // runtime cannot break the time down).
    EventStamp();
    // A stamp for a given time and thread, so records can be compared byte for byte.
    EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread);

    // ISO 8601 extended, no zone: 2024-03-05T14:07:09.123456 (no fraction when it is zero).
    EventText timestamp;
    // The thread id in unsigned decimal.
    EventText threadId;
};

// The timestamp text of a UTC time in microseconds since 1970-01-01 00:00:00, the same text
// as Boost's breakdown of its clock and its ISO 8601 extended form, with the same exceptions.
// Each thread keeps the text of the last whole second it wrote, so only the fraction is
// made anew within a second.
EventText utcTimestampText(std::int64_t utcMicroseconds);

// The thread-id text: the id in unsigned decimal, kept by each thread for the id it last
// wrote.
EventText threadIdText(std::uint32_t thread);

// Makes the calling thread ask the system for its id again at its next stamp; for the one
// thread of a forked child, whose id is not its parent's (logging/ForkHandling.cpp).
void forgetOwnThreadId() noexcept;

}  // namespace Nordvane::Quorvel::Logging
