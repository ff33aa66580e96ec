// The library's one teardown, of the process-wide log and then of the pool; the lifetime of
// the process state it ends is written in logging/ModuleLifetime.cpp.
#pragma once

namespace Nordvane::Quorvel::Logging {

// Arms the teardown, so that the runtime runs it when the library is unloaded or the process
// exits normally; later calls do nothing. Called by the first use of the process-wide log
// and of the pool, before either holds anything to tear down.
void armModuleTeardown() noexcept;

}  // namespace Nordvane::Quorvel::Logging
