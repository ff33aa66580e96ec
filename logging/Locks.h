// The library's locks and the order they are taken in, written here once. A lock lower in
// the list may be taken while one above it is held, never the other way round.
//
//   1. The process-wide log's slot (std::mutex, logging/ProcessLog.cpp): held to install,
//      replace, tear down or write the banner of the process-wide log; a replaced log's core
//      is closed under it.
//   2. The live cores' list (std::mutex, logging/QVLoggerBase.cpp): held to add or remove a
//      core, and by fork handling while it takes every core's.
//   3. A logger core's mutex (Platform::AdaptiveMutex, logging/QVLoggerBase.h): held for an
//      append and for a whole batch of writes; never two cores' at once, except by fork
//      handling, which holds them all.
//   4. A log file's mutex (Platform::AdaptiveMutex, logging/LogFileWriter.h): taken under the
//      core's for each write; for a hand-off it is let go once the write is made, after the
//      core's lock, by the thread that handed it off.
//   5. The pool of event memory (std::mutex, logging/EventMemory.cpp): taken under any of
//      the others (an event released under a core's lock gives its blocks back), and nothing
//      but 6 is taken while it is held.
//   6. The first uses of the process's state (std::mutex, logging/FirstUseLock.cpp): held while the
//   teardown is armed or the pool first watches
//      thread ends; nothing else is taken while it is held.
//
// Fork handling (logging/ForkHandling.cpp) takes 1, 2, every 3 (each core's 4 in turn, to
// hand its buffered text to the system), 5 and 6, in this order, and lets go of them after
// the copy, so that the copy finds none held and no first use half done. Where the system has
// already stopped every other thread at the end of a Windows process, 1, 3, 4 and 5 are only tried
// (platform/ModuleUnload.h). The AdaptiveMutex locks carry clang's thread-safety annotations
// (platform/Mutex.h), checked with -Wthread-safety.
#pragma once
