// The lifetime of the library's process state, and the one teardown that ends it.
#include "logging/ModuleLifetime.h"

#include "logging/EventMemory.h"
#include "logging/FirstUseLock.h"
#include "logging/ProcessLog.h"

#include <atomic>

namespace Nordvane::Quorvel::Logging {
namespace {

// The library keeps three pieces of state for the whole process:
//   - the process-wide log (logging/ProcessLog.cpp): the installed log, the replaced logs kept
//     behind it, and the mutex of their slot;
//   - the pool of event memory (logging/EventMemory.cpp): the slabs, their cache, the slab all
//     threads share, and the pool's mutex; each thread's own slab is its thread-end value;
//   - the live cores (logging/QVLoggerBase.cpp): every logger core, listed for fork handling,
//     and the list's mutex.
//
// Load. All three are empty, and nothing runs that a call needs; on Linux the fork handlers
// are registered (logging/ForkHandling.cpp), so that no copy of the process meets their
// registration half done, and an unload takes them away again. With glibc (the Linux .so)
// they are constant-initialized and have no destructor. With mingw (the Windows DLL) each
// std::mutex is made by the DLL's static initialization at attach, and its destructor goes on
// the DLL's exit list then, before the teardown is armed, so it runs after the teardown.
//
// First use. The first log made arms the teardown (QVLog's constructor, the one place: a log
// is installed, and a slab taken, only after one is made) and has the system watch thread ends
// (a pthread key on Linux, a fiber-local slot on Windows), so a thread that ends lets go of its
// slab. Both run under the first uses' lock (FirstUseLock), which the fork handlers take too,
// so a copy of the process never finds one half done. Each core is on the live list from its
// construction to its destruction.
//
// Armed at first use, not at load: a library loaded with the program registers its load-time
// statics before the loader registers its own exit hook, so at exit they would run only inside
// the loader's finalization of the library, where an exit (other threads may still log: the
// logs must be kept) looks like an unload (the logs are freed). Armed once the program runs,
// the teardown is on the exit list after that hook and runs before it; at an unload it runs
// from the library's own finalization.
//
// Fork (Linux; Windows copies no process). The copying thread takes the library's locks in
// their order (logging/Locks.h), every core's formatter handing its buffered text to the
// system, and lets go of them after the copy, so the copy finds every lock free. The child empties
// every core's queue, so only the parent writes what it accepted, and lets go of the slabs of the
// threads that were not copied. The process-wide log's slot is copied as it stands; its log is one
// of the live cores.
//
// Unload (dlclose; FreeLibrary), once no caller is in the library any more. The teardown runs:
// the process-wide log is closed (a deferred one writes its queue first), then it and the
// replaced logs are freed, their events giving their blocks back; then the pool stops watching
// thread ends (on Windows that lets go of every thread's slab, on the unloading thread), lets
// go of every slab still held, and gives every free slab back to the system; a slab with
// blocks still out goes back with its last one. The live cores are their owners' own objects:
// the list is empty unless a caller keeps a log past the unload. With mingw the mutexes are
// destroyed after the teardown.
//
// Exit. On Linux, exit runs the teardown from its exit list while other threads go on: the
// process-wide log is closed and kept, so a thread that logs to it after that finds a closed
// log and its message is dropped; the pool is left as it is, since those threads may still
// carve and give back. On Windows the program's exit handlers run first; then the system ends
// every other thread wherever it is (a lock it held stays held) and only then tells the DLL,
// whose teardown only tries the locks it needs (platform/ModuleUnload.h): the log is closed if
// no one holds its core, and the pool is left. The live cores are left on both: the process
// ends with them.
//
// The log first: closing and freeing it gives the memory of its events back to the pool,
// which then finds those slabs free.
struct ModuleTeardown {
    ModuleTeardown() = default;
    ModuleTeardown(const ModuleTeardown&) = delete;
    ModuleTeardown& operator=(const ModuleTeardown&) = delete;
    ~ModuleTeardown() {
        tearDownProcessLog();
        EventMemory::tearDown();
    }
};

std::atomic<bool> teardownArmed{false};

}  // namespace

void armModuleTeardown() noexcept {
    if (!teardownArmed.load(std::memory_order_acquire)) {
        const FirstUseLock lock;
        // Its destructor goes on this module's exit list (run at exit, or when the module is
        // unloaded), where the runtime puts every static's of the module.
        static const ModuleTeardown teardown;
        teardownArmed.store(true, std::memory_order_release);
    }
    EventMemory::startWatchingThreadEnds();
}

}  // namespace Nordvane::Quorvel::Logging
