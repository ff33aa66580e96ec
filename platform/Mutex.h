// The lock of a logger core. Only declarations: nothing system-specific goes in this file.
#pragma once

namespace Nordvane::Quorvel::Platform {

// A plain, non-recursive mutex that spins for a while before it sleeps. A log's lock is held
// for about a microsecond at a time, less than it costs to put a waiter to sleep and wake it
// again; with a mutex that sleeps at once, threads that log together queue up behind those
// wake-ups. Meets the standard's Lockable requirements, so std::lock_guard takes it. lock()
// throws std::system_error if the system refuses, as std::mutex does.
class AdaptiveMutex {
public:
    AdaptiveMutex() noexcept;
    // Defined by each system: some have a mutex to destroy.
    ~AdaptiveMutex();  // NOLINT(performance-trivially-destructible)
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock();
    bool try_lock() noexcept;  // NOLINT(readability-identifier-naming): the standard's name
    void unlock() noexcept;

private:
    // The system's mutex, which each system's file checks fits here. A cache line of its own:
    // waiters spinning on it must not slow the holder's work on the data beside it.
    alignas(64) unsigned char storage_[64];
};

}  // namespace Nordvane::Quorvel::Platform
