// When and on which thread an event was made, as text, fixed at construction.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

namespace Nordvane::Quorvel::Logging {

struct EventStamp {
    // Reads the UTC clock (microseconds) and the calling thread's id. Throws
    // std::runtime_error if the clock cannot be broken down into a calendar date.
    EventStamp();
    // A stamp for a given time and thread, so records can be compared byte for byte.
    EventStamp(const boost::posix_time::ptime& utcTime, std::uint32_t thread);

    // ISO 8601 extended, no zone: 2024-03-05T14:07:09.123456 (no fraction when it is zero).
    const std::wstring timestamp;
    // The thread id in unsigned decimal.
    const std::wstring threadId;
};

// The thread-id text: the id in unsigned decimal, kept by each thread for its own id.
std::wstring threadIdText(std::uint32_t thread);

}  // namespace Nordvane::Quorvel::Logging
