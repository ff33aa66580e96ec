// A write made ready under a logger core's lock and made once the lock is free.
#pragma once

namespace Nordvane::Quorvel::Logging {

// What a formatter hands the core at the end of a batch, so that other threads go on adding
// records while the system writes. complete() is called exactly once, by the thread that got
// it, after the core's lock; the formatter is not destroyed before it returns.
class PendingWrite {
public:
    virtual void complete() noexcept = 0;

protected:
    PendingWrite() = default;
    ~PendingWrite() = default;
    PendingWrite(const PendingWrite&) = default;
    PendingWrite& operator=(const PendingWrite&) = default;
};

}  // namespace Nordvane::Quorvel::Logging
