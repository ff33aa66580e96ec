// The calling thread's id on Linux: the kernel's thread id, as ps and /proc show it. A
// thread's end is seen through a pthread key, whose destructor the thread runs as it ends.
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace Nordvane::Quorvel::Platform {
namespace {

// The key is made once, before `watching` says so; any thread may ask for its value from the
// start, so `watching` is read with acquire.
pthread_key_t threadEndKey;
std::atomic<bool> watching{false};

}  // namespace

std::uint32_t currentThreadId() noexcept {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

void actOnPendingCancellation() { ::pthread_testcancel(); }

void pauseWhileSpinning() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void yieldToOtherThreads() noexcept { (void)::sched_yield(); }

void sleepMicroseconds(std::uint32_t microseconds) noexcept {
    // nanosleep is a cancellation point; the timer's slack adds some 50 us.
    const CancellationHeldOff heldOff;
    const struct timespec moment {
        static_cast<std::time_t>(microseconds / 1'000'000),
            static_cast<long>(microseconds % 1'000'000) * 1000
    };
    (void)::nanosleep(&moment, nullptr);
}

CancellationHeldOff::CancellationHeldOff() noexcept {
    (void)::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_);
}

CancellationHeldOff::~CancellationHeldOff() { (void)::pthread_setcancelstate(previous_, nullptr); }

bool watchThreadEnds(ThreadEndHandler handler) noexcept {
    const bool made = ::pthread_key_create(&threadEndKey, handler) == 0;
    watching.store(made, std::memory_order_release);
    return made;
}

bool setThreadEndValue(void* value) noexcept {
    return watching.load(std::memory_order_acquire) &&
           ::pthread_setspecific(threadEndKey, value) == 0;
}

// The system empties the value before it calls the handler.
void* threadEndValue() noexcept {
    return watching.load(std::memory_order_acquire) ? ::pthread_getspecific(threadEndKey) : nullptr;
}

void stopWatchingThreadEnds() noexcept {
    if (watching.exchange(false, std::memory_order_acq_rel)) {
        ::pthread_key_delete(threadEndKey);
    }
}

}  // namespace Nordvane::Quorvel::Platform
