// Identity, end and cancellation of the calling thread. Only declarations: nothing
// system-specific goes in this file.
#pragma once

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

// The operating system's id of the calling thread, the one its tools show for it. Never 0.
// Asks the system every time, which may take a system call: a caller that needs it often
// keeps it, and forgets it in a forked child.
std::uint32_t currentThreadId() noexcept;

// Acts on a cancellation of the calling thread that another thread asked for, as the system's
// own cancellation points do: where one is pending, the thread unwinds from here. Where no
// thread is cancelled from outside (Windows), does nothing. For where nothing is held.
void actOnPendingCancellation();

// While it lives, the calling thread is not cancelled: a cancellation asked for meanwhile
// waits for the thread's next cancellation point after it. For where a thread that unwound
// would leave a lock held or a record half made.
class CancellationHeldOff {
public:
    CancellationHeldOff() noexcept;
    // Defined by each system: some have a state to restore.
    ~CancellationHeldOff();  // NOLINT(performance-trivially-destructible)
    CancellationHeldOff(const CancellationHeldOff&) = delete;
    CancellationHeldOff& operator=(const CancellationHeldOff&) = delete;

private:
    [[maybe_unused]] int previous_ = 0;  // the system's state before, where it has one
};

// Tells the processor that the calling thread spins, waiting for another thread: a thread
// sharing its core runs meanwhile, and the wait leaves the memory it reads alone.
void pauseWhileSpinning() noexcept;
// Gives the rest of the calling thread's time to another thread that is ready to run, as
// where more threads spin than there are processors.
void yieldToOtherThreads() noexcept;

// Sleeps for about `microseconds`: at least some tens of them where the system allows, a
// millisecond or more where it does not. Not a point where the thread is cancelled.
void sleepMicroseconds(std::uint32_t microseconds) noexcept;

// Called with a thread's value when the thread ends, on that thread.
using ThreadEndHandler = void (*)(void* value);

// Has the system call `handler` with each thread's value (setThreadEndValue) when the thread
// ends, where the value is not null. One handler per process; false if the system refuses.
bool watchThreadEnds(ThreadEndHandler handler) noexcept;
// Sets the calling thread's value; false if the system refuses (then nothing is called when
// this thread ends).
bool setThreadEndValue(void* value) noexcept;
// The calling thread's value: null if it has none, once its end has been handled, and where
// ends are not watched (or no longer).
void* threadEndValue() noexcept;
// From now on the handler is no longer called, so the module that holds it can be unloaded.
// Where the system calls it once more for every thread's value here, on the calling thread
// (Windows), the handler must not take that value for the calling thread's own.
void stopWatchingThreadEnds() noexcept;

}  // namespace Nordvane::Quorvel::Platform
