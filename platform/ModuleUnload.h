// Why the module's teardown runs. Only declarations: nothing system-specific goes in this file.
#pragma once

namespace Nordvane::Quorvel::Platform {

// True while the module is being unloaded from a process that goes on running; false while
// it is loaded and when it ends with the process, whose other threads may still run.
bool moduleUnloadedBeforeProcessEnds() noexcept;

}  // namespace Nordvane::Quorvel::Platform
