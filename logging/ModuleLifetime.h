// The library's one teardown, of the process-wide log and then of the pool; the lifetime of
// the process state it ends is written in logging/ModuleLifetime.cpp.
#pragma once

namespace Nordvane::Quorvel::Logging {

// Arms the teardown, so that the runtime runs it when the library is unloaded or the process
// exits normally; later calls do nothing. Called by the first use of the process-wide log
// and of the pool, before either holds anything to tear down.
void armModuleTeardown() noexcept;

// While it lives, no copy of the process is made: the first uses of the process's state (the
// teardown's arming, the pool's watching of thread ends) run under it, and the fork handlers
// take it last of the library's locks, so that a copy never starts with one half done.
// Nothing else is locked while it is held.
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
