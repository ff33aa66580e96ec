// Why the module's teardown runs, on Linux. Unloading (dlclose) runs the module's own
// finalizers first and its static destructors after them; a process exit runs every static
// destructor first, from its exit list, and the finalizers of all modules after those. So a
// finalizer that marks the unload is seen by a static destructor only when the module is
// unloaded before the process ends.
#include "platform/ModuleUnload.h"

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<bool> unloading{false};

__attribute__((destructor)) void markUnloading() { unloading.store(true); }

}  // namespace

bool moduleUnloadedBeforeProcessEnds() noexcept { return unloading.load(); }

// exit runs the exit list while the other threads go on.
bool otherThreadsEndedBeforeTeardown() noexcept { return false; }

}  // namespace Nordvane::Quorvel::Platform
