// What the tests need of the system they run on. Only declarations: each system's file in
// support/ defines them, and tests/CMakeLists.txt picks the file.
#pragma once

#include "support/TestFiles.h"

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace NdvnQvTest {

// What a line feed written in text mode becomes on disk.
extern const char* const kLineEnd;

// Sets a variable of the process's environment, which child processes inherit.
void setEnvironment(const char* name, const char* value);
// Makes the C runtime read the time zone (TZ) again.
void reloadTimeZone();

// The system's own paths that a log cannot write to: the full device on Linux; a read-only
// file and a file held open without sharing on Windows.
void addSystemUnwritablePaths(const TempDir& dir, std::vector<NamedPath>& paths);

// Whether an exit handler that the program registered before it loaded a library runs after
// the teardown that library arms at its first use: true where both are on one exit list, run
// last first (Linux); false where the program's handlers all run before any library is told
// of the exit (Windows).
extern const bool kEarlierExitHandlersRunAfterALibrarysTeardown;

// Keeps the process's threads, and those it starts later, on its first `count` processors, so
// that more threads than processors take turns; false where the system refuses.
bool runOnFirstProcessors(unsigned count);

// Ends the process with a failure if it still runs `seconds` from now.
void endProcessAfter(unsigned seconds);

// Ways a process ends at once, with no chance to write out what it holds. Each system offers
// the ones it has: deathsOfThisSystem().
enum class Death {
    kInvalidAccess,  // a write to memory the process may not touch
    kAbort,          // std::abort
    kTerminate,      // std::terminate
    kKilled,         // ended from outside, with no say in it
    kImmediateExit,  // _exit(0): no exit handlers, no flush
    kSystemExit,     // the system's own exit call, below the C runtime
};
std::vector<Death> deathsOfThisSystem();
// The death's name ("Abort"), as tests name their cases by it; PrintTo is how GoogleTest
// prints a case's parameter.
const char* nameOf(Death death);
void PrintTo(Death death, std::ostream* out);
// Ends the process as `death` does (support/Deaths.cpp).
[[noreturn]] void die(Death death);
// The deaths that only the system gives (an invalid access, a kill, its exit call), for die;
// returns if the process outlived it.
void dieAsOnlyTheSystemCan(Death death);
// Whether a child's exit status is what `death` leaves, as far as the system reports that
// status truly.
bool endedAs(Death death, int exitStatus);

// Bytes of heap the process has in use, if the system's allocator tells.
std::optional<std::size_t> heapBytesInUse();

// Bytes of memory the process holds for itself, heap, stacks and per-thread storage alike,
// if the system tells: the private bytes it has committed on Windows, its resident bytes on
// Linux.
std::optional<std::size_t> processMemoryBytes();

// Ends, as killed, every child process of this one that still runs.
void endChildProcesses();

// A shared library loaded by name at run time, unloaded when this is destroyed unless
// unload() was called.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& file);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The system's reason when the load failed.
    const std::string& error() const { return error_; }
    // The address of the exported C function `name`, or null.
    void* symbol(const char* name) const;
    // Unloads now; true if the system reported success.
    bool unload();
    // Whether the library of that file is loaded in this process at all.
    static bool isLoaded(const std::string& file);

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace NdvnQvTest
