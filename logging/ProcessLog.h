// The process-wide log as the rest of the library sees it: where a closed log passes a
// message, and its teardown.
#pragma once

#include "logging/QVLoggableEvent.h"

#include <memory>

namespace Nordvane::Quorvel::Logging {

// Offers `event`, refused by a log that the process-wide log has closed (replaced, or torn
// down), to the log installed now, and on to the one installed after it should that one be
// closed meanwhile; after the teardown it is dropped. Throws what the log's offer throws.
void passOnFromClosedLog(std::shared_ptr<QVLoggableEvent>& event);

// Closes the installed log, if any, and keeps it installed, closed, so that a later call
// drops its message; at an unload also frees it and the replaced logs. For the module's
// teardown (logging/ModuleLifetime.cpp), which runs it once.
void tearDownProcessLog() noexcept;

// Holds the process-wide log's slot across a copy of the process, so that the copy never
// starts with it locked by a thread it does not have; first of the library's locks
// (logging/Locks.h). The copy's one thread lets go of it.
void holdProcessLogForFork() noexcept;
void releaseProcessLogAfterFork() noexcept;

}  // namespace Nordvane::Quorvel::Logging
