// The process-wide log's teardown, run when the library is unloaded.
#pragma once

namespace Nordvane::Quorvel::Logging {

// Destroys the installed process-wide log, if any: a deferred one writes its pending
// messages, then its file is closed. Runs once, when the library is unloaded or the
// process exits normally.
void tearDownProcessLog() noexcept;

}  // namespace Nordvane::Quorvel::Logging
