// A write made ready under a logger core's lock and made once the lock is free, and what the
// callers of a batch wait for before they return.
#pragma once

#include <cstdint>
#include <limits>

namespace Nordvane::Quorvel::Logging {

// A position in a log's bytes: how many the file has been given, or will have been, since it
// was opened.
using LogPosition = std::uint64_t;
// Past every position: nothing to wait for.
inline constexpr LogPosition kEveryPosition = std::numeric_limits<LogPosition>::max();

// What a formatter hands the core at the end of a batch, so that other threads go on adding
// records while the system writes. complete() is called exactly once, by the thread that got
// it, after the core's lock; the formatter is not destroyed before it returns.
class PendingWrite {
public:
    // Writes what was handed off; gives what the batch's end gives as returnableTo, now.
    virtual LogPosition complete() noexcept = 0;

protected:
    PendingWrite() = default;
    ~PendingWrite() = default;
    PendingWrite(const PendingWrite&) = default;
    PendingWrite& operator=(const PendingWrite&) = default;
};

// The end of a batch, as the formatter tells the core.
struct BatchEnd {
    // Handed off, for the caller to complete once the lock is free; null if nothing was.
    PendingWrite* write = nullptr;
    // Just past the batch's last record.
    LogPosition recordsEnd = 0;
    // A caller whose records end at or before this position may return now; one whose
    // records end past it waits until a later batch end or write gives one at least as far.
    LogPosition returnableTo = kEveryPosition;
};

}  // namespace Nordvane::Quorvel::Logging
