// The process-wide log's teardown, run when the library is unloaded, and what a closed log
// passes its messages on to.
#pragma once

#include <NdvnQvDevTools/QVLog.h>

namespace Nordvane::Quorvel::Logging {

// Closes the installed process-wide log, if any: a deferred one writes its pending
// messages, then its file is closed. It stays installed, closed, so a later call drops its
// message and opens no file. Runs once, when the library is unloaded or the process exits
// normally.
void tearDownProcessLog() noexcept;

// Has the runtime run tearDownProcessLog when the library is unloaded or the process exits
// normally. Called before a log is first installed; later calls do nothing.
void armProcessLogTeardown() noexcept;

// Where a log closed by the process-wide log passes a message on: the log installed now,
// or null after the teardown.
Utility::Log::QVLog* successorOfClosedLog() noexcept;

}  // namespace Nordvane::Quorvel::Logging
