// The lock of the first uses of the process's state, which the fork handlers take too.
#pragma once

namespace Nordvane::Quorvel::Logging {

// While it lives, no copy of the process is made: the first uses of the process's state (the
// teardown's arming, the pool's watching of thread ends) run under it, and the fork handlers
// take it last of the library's locks (logging/Locks.h), so that a copy never starts with one
// half done, waiting for ever on a static's first initialization. Nothing else is locked while
// it is held.
class FirstUseLock {
public:
    FirstUseLock() noexcept;
    ~FirstUseLock();
    FirstUseLock(const FirstUseLock&) = delete;
    FirstUseLock& operator=(const FirstUseLock&) = delete;
};

// The fork handlers' side of FirstUseLock.
void holdFirstUsesForFork() noexcept;
void releaseFirstUsesAfterFork() noexcept;

}  // namespace Nordvane::Quorvel::Logging
