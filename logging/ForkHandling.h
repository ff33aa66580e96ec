// What the logs do when the process is copied by fork: the one registration with the system,
// the list of live logger cores it walks, and the thread id the stamp keeps.
#pragma once

namespace Nordvane::Quorvel::Logging {

class QVLoggerBase;

// Whether the system runs the handlers below at every fork: they are registered once, when
// the library is loaded. False if they could not be: then nothing that a copy of the process
// would get wrong may be kept.
//
// Before the copy every live core is held still, with its buffered text handed to the
// system; after it the parent lets them go, and the copy starts every core empty (the
// events queued there are the parent's to write) and its one thread forgets the id it kept.
bool handleForks() noexcept;

// The list of live cores that the handlers walk; a core joins it when made and leaves it
// when destroyed.
void addLiveCore(QVLoggerBase& core);
void removeLiveCore(QVLoggerBase& core) noexcept;

}  // namespace Nordvane::Quorvel::Logging
