// The calling thread's id on Windows: the system's thread id, as the debugger and the task
// tools show it. A thread's end is seen through a fiber-local slot, whose callback the thread
// runs as it ends (the DLL's thread notifications are turned off:
// platform/windows/ModuleUnload.cpp).
#include "platform/Thread.h"

#include <windows.h>

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

// The handler is set, then the slot made, before any thread has a value; any thread may ask
// for its value from the start, so the slot is read with acquire.
std::atomic<DWORD> threadEndSlot{FLS_OUT_OF_INDEXES};
ThreadEndHandler threadEndHandler = nullptr;

void WINAPI threadEnds(void* value) {
    if (value != nullptr) {
        threadEndHandler(value);
    }
}

}  // namespace

std::uint32_t currentThreadId() noexcept { return ::GetCurrentThreadId(); }

// No thread is cancelled from outside here: TerminateThread ends one with no unwinding at all.
void actOnPendingCancellation() {}

void pauseWhileSpinning() noexcept { YieldProcessor(); }

void yieldToOtherThreads() noexcept { (void)::SwitchToThread(); }

void sleepMicroseconds(std::uint32_t microseconds) noexcept {
    ::Sleep((microseconds + 999) / 1000);  // whole milliseconds, at least one
}

CancellationHeldOff::CancellationHeldOff() noexcept = default;

CancellationHeldOff::~CancellationHeldOff() = default;

bool watchThreadEnds(ThreadEndHandler handler) noexcept {
    threadEndHandler = handler;
    const DWORD slot = ::FlsAlloc(&threadEnds);
    threadEndSlot.store(slot, std::memory_order_release);
    return slot != FLS_OUT_OF_INDEXES;
}

bool setThreadEndValue(void* value) noexcept {
    const DWORD slot = threadEndSlot.load(std::memory_order_acquire);
    return slot != FLS_OUT_OF_INDEXES && ::FlsSetValue(slot, value) != FALSE;
}

void* threadEndValue() noexcept {
    const DWORD slot = threadEndSlot.load(std::memory_order_acquire);
    return slot != FLS_OUT_OF_INDEXES ? ::FlsGetValue(slot) : nullptr;
}

void stopWatchingThreadEnds() noexcept {
    const DWORD slot = threadEndSlot.exchange(FLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    if (slot != FLS_OUT_OF_INDEXES) {
        // Calls the callback for the value of every thread that still has one.
        ::FlsFree(slot);
    }
}

}  // namespace Nordvane::Quorvel::Platform
