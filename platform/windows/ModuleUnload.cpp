// The DLL's entry point, and why its teardown runs. The C runtime's own entry point runs
// static initialization before calling this at attach, and at detach calls this first and
// runs the exit list (the process-wide log's teardown among it) after it; so the detach
// notification below is seen by the teardown.
#include "platform/ModuleUnload.h"

#include <windows.h>

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<bool> unloading{false};

}  // namespace

bool moduleUnloadedBeforeProcessEnds() noexcept { return unloading.load(); }

}  // namespace Nordvane::Quorvel::Platform

// NOLINTNEXTLINE(readability-identifier-naming): the name the C runtime calls
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The library keeps no per-thread state. Turning the notifications off is only an
        // optimisation, so its failure is no reason to refuse the load (under wine, with
        // this C runtime, it fails); notifications that still arrive are ignored.
        (void)::DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary, not the end of the process.
        Nordvane::Quorvel::Platform::unloading.store(true);
    }
    return TRUE;
}
