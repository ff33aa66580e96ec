// The DLL's entry point, and why its teardown runs. The C runtime's own entry point runs
// static initialization before calling this at attach, and at detach calls this first and
// runs the exit list (the process-wide log's teardown among it) after it; so the detach
// notification below is seen by the teardown. At the end of the process the system has
// ended every other thread before any DLL is told, so then nothing else runs.
#include "platform/ModuleUnload.h"

#include <windows.h>

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<bool> unloading{false};
std::atomic<bool> processEnding{false};

}  // namespace

bool moduleUnloadedBeforeProcessEnds() noexcept { return unloading.load(); }

bool otherThreadsEndedBeforeTeardown() noexcept { return processEnding.load(); }

}  // namespace Nordvane::Quorvel::Platform

// NOLINTNEXTLINE(readability-identifier-naming): the name the C runtime calls
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The library's per-thread state is plain data (the stamp's kept texts,
        // logging/EventStamp.cpp, and the slab a thread carves from, which a fiber-local
        // slot's callback lets go: platform/windows/Thread.cpp): nothing to make or free
        // here when a thread starts or ends. Turning the notifications off is only an
        // optimisation, so its failure is no reason to refuse the load (under wine, with this
        // C runtime, it fails); notifications that still arrive are ignored.
        (void)::DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // FreeLibrary when `reserved` is null, else the end of the process.
        (reserved == nullptr ? Nordvane::Quorvel::Platform::unloading
                             : Nordvane::Quorvel::Platform::processEnding)
            .store(true);
    }
    return TRUE;
}
