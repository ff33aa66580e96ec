// The library's one teardown, of the process-wide log and then of the pool; the lifetime of
// the process state it ends is written in logging/ModuleLifetime.cpp.
#pragma once

namespace Nordvane::Quorvel::Logging {

// Arms the teardown, so that the runtime runs it when the library is unloaded or the process
// exits normally, and has the pool watch thread ends; later calls do nothing. Called by every
// log's construction, the one place: every log installed and every slab comes after one.
void armModuleTeardown() noexcept;

}  // namespace Nordvane::Quorvel::Logging
