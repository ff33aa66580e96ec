// The lock of a logger core and of a log file, with the annotations of clang's thread-safety
// analysis. Only declarations: nothing system-specific goes in this file.
#pragma once

// Clang checks with -Wthread-safety that guarded members are only touched with their mutex
// held; other compilers ignore the annotations.
#if defined(__clang__)
#define NDVNQV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NDVNQV_THREAD_ANNOTATION(x)
#endif
#define NDVNQV_CAPABILITY(name) NDVNQV_THREAD_ANNOTATION(capability(name))
#define NDVNQV_SCOPED_CAPABILITY NDVNQV_THREAD_ANNOTATION(scoped_lockable)
#define NDVNQV_GUARDED_BY(mutex) NDVNQV_THREAD_ANNOTATION(guarded_by(mutex))
#define NDVNQV_REQUIRES(...) NDVNQV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NDVNQV_ACQUIRE(...) NDVNQV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NDVNQV_RELEASE(...) NDVNQV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NDVNQV_TRY_ACQUIRE(...) NDVNQV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NDVNQV_EXCLUDES(...) NDVNQV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// For a lock held across calls the analysis cannot follow (taken by one function, let go by
// another, perhaps on another thread); each use says why.
#define NDVNQV_NO_THREAD_SAFETY_ANALYSIS NDVNQV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Nordvane::Quorvel::Platform {

// A plain, non-recursive mutex that spins for a while before it sleeps. A log's lock is held
// for about a microsecond at a time, less than it costs to put a waiter to sleep and wake it
// again; with a mutex that sleeps at once, threads that log together queue up behind those
// wake-ups. Meets the standard's Lockable requirements. lock() throws std::system_error if the
// system refuses, as std::mutex does.
class NDVNQV_CAPABILITY("mutex") AdaptiveMutex {
public:
    AdaptiveMutex() noexcept;
    // Defined by each system: some have a mutex to destroy.
    ~AdaptiveMutex();  // NOLINT(performance-trivially-destructible)
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() NDVNQV_ACQUIRE();
    // NOLINTNEXTLINE(readability-identifier-naming): the standard's name
    bool try_lock() noexcept NDVNQV_TRY_ACQUIRE(true);
    void unlock() noexcept NDVNQV_RELEASE();

private:
    // The system's mutex, which each system's file checks fits here. A cache line of its own:
    // waiters spinning on it must not slow the holder's work on the data beside it.
    alignas(64) unsigned char storage_[64];
};

// Holds an AdaptiveMutex for its scope, as std::lock_guard does, in a form the analysis reads.
class NDVNQV_SCOPED_CAPABILITY AdaptiveLock {
public:
    explicit AdaptiveLock(AdaptiveMutex& mutex) NDVNQV_ACQUIRE(mutex) : mutex_(mutex) {
        mutex_.lock();
    }
    ~AdaptiveLock() NDVNQV_RELEASE() { mutex_.unlock(); }
    AdaptiveLock(const AdaptiveLock&) = delete;
    AdaptiveLock& operator=(const AdaptiveLock&) = delete;

private:
    AdaptiveMutex& mutex_;
};

}  // namespace Nordvane::Quorvel::Platform
