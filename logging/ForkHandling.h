// What the logs do when the process is copied by fork: the one registration with the system.
#pragma once

namespace Nordvane::Quorvel::Logging {

// Whether the system runs the library's handlers at every fork: they are registered once,
// when the library is loaded. False if they could not be: then nothing that a copy of the
// process would get wrong may be kept (a thread's id is then asked of the system for every
// stamp).
//
// Before the copy the library's locks are held in their order (logging/Locks.h), every live
// core's buffered text handed to the system; after it the parent lets them go, and the copy
// starts every core empty (the events queued there are the parent's to write) and its one
// thread forgets the id it kept.
bool handleForks() noexcept;

}  // namespace Nordvane::Quorvel::Logging
