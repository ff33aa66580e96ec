// Why the module's teardown runs. Only declarations: nothing system-specific goes in this file.
#pragma once

namespace Nordvane::Quorvel::Platform {

// True while the module is being unloaded from a process that goes on running; false while
// it is loaded and when it ends with the process, whose other threads may still run.
bool moduleUnloadedBeforeProcessEnds() noexcept;

// True while the module's teardown runs at the end of the process after the system has
// already ended every other thread, wherever it was (a lock it held stays held); false while
// the module is loaded, when it is unloaded, and where the other threads still run during
// the exit (then they are to be waited for).
bool otherThreadsEndedBeforeTeardown() noexcept;

}  // namespace Nordvane::Quorvel::Platform
