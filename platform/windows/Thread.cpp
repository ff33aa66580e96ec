// The calling thread's id on Windows: the system's thread id, as the debugger and the task
// tools show it. A thread's end is seen through a fiber-local slot, whose callback the thread
// runs as it ends (the DLL's thread notifications are turned off:
// platform/windows/ModuleUnload.cpp).
#include "platform/Thread.h"

#include <windows.h>

namespace Nordvane::Quorvel::Platform {
namespace {

// Plain data: set once, before any thread has a value.
DWORD threadEndSlot = FLS_OUT_OF_INDEXES;
ThreadEndHandler threadEndHandler = nullptr;

void WINAPI threadEnds(void* value) {
    if (value != nullptr) {
        threadEndHandler(value);
    }
}

}  // namespace

std::uint32_t currentThreadId() noexcept { return ::GetCurrentThreadId(); }

bool watchThreadEnds(ThreadEndHandler handler) noexcept {
    threadEndHandler = handler;
    threadEndSlot = ::FlsAlloc(&threadEnds);
    return threadEndSlot != FLS_OUT_OF_INDEXES;
}

bool setThreadEndValue(void* value) noexcept {
    return threadEndSlot != FLS_OUT_OF_INDEXES && ::FlsSetValue(threadEndSlot, value) != FALSE;
}

void* threadEndValue() noexcept {
    return threadEndSlot != FLS_OUT_OF_INDEXES ? ::FlsGetValue(threadEndSlot) : nullptr;
}

void stopWatchingThreadEnds() noexcept {
    if (threadEndSlot != FLS_OUT_OF_INDEXES) {
        // Calls the callback for the value of every thread that still has one.
        ::FlsFree(threadEndSlot);
        threadEndSlot = FLS_OUT_OF_INDEXES;
    }
}

}  // namespace Nordvane::Quorvel::Platform
