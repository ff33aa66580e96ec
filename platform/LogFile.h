// The log's file as the system holds it. Only declarations: nothing system-specific goes in
// this file; each system opens and writes the file its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Nordvane::Quorvel::Platform {

// What one of the system's writes did with the bytes it was offered.
struct WriteOutcome {
    enum class Kind {
        kTook,         // took `taken` bytes, at least one and perhaps fewer than offered
        kInterrupted,  // a signal came before it took any: to be offered again
        kRefused,      // an error, or a write that took nothing: nothing more will be taken
    };
    Kind kind = Kind::kRefused;
    std::size_t taken = 0;
};

// A replacement for the system's writes, so tests choose what each write does; the bytes
// it takes go wherever the replacement keeps them, not to the file.
class WriteSource {
public:
    virtual ~WriteSource() = default;
    // Offered `size` bytes (at least one) as one write of the system's.
    virtual WriteOutcome write(const char* data, std::size_t size) noexcept = 0;
};

// Makes every later write of every LogFile go to `source` (not owned; the caller keeps it
// alive until it is removed again); null restores the system's writes. For tests only: it
// is not exported from the shared library.
void replaceWritesForTesting(WriteSource* source) noexcept;

// A replacement for the system's answer to whether a log's path can be looked at, so tests
// choose when a path that no longer names the file can be opened again, and count the looks.
class PathLooks {
public:
    virtual ~PathLooks() = default;
    // Asked at each look at the path; false makes the path unreachable for this look (as a
    // directory gone or without access would): the file stays the one written.
    virtual bool mayLook() noexcept = 0;
};

// Makes every later look at a path of every LogFile ask `looks` first (not owned; the caller
// keeps it alive until it is removed again); null restores the system's looks alone. For
// tests only: it is not exported from the shared library.
void replacePathLooksForTesting(PathLooks* looks) noexcept;

// An open file that every write appends to, or none. Moved, never copied; closed when
// destroyed.
class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens the file that the wide text `path` names, for writing: created or emptied, then
    // written in append mode, so each write lands at the file's end as it is then (after
    // another program truncated it, at its start). Shared, so other processes may read, write,
    // rename and remove it; never inherited by child processes; never waits (a FIFO with no
    // reader is a file that cannot be opened). Where the system can tell that no other log
    // writes the file, an emptied file is a new one put at the path, rather than the old one
    // cut to nothing, so that a program that follows the path sees a new file and reads it
    // from its start; while another log writes it, it is emptied in place and the two write
    // into the same file. The path is made absolute now: followPath looks at the same place
    // whatever the process's working directory becomes. `largestWrite` is the most bytes of
    // most writes: room the system needs to prepare a write of that size is reserved now; a
    // longer write takes room of its own while it runs (or, where there is none, reaches the
    // system in more than one of its writes). A file that cannot be opened gives a LogFile
    // that is not open; nothing is thrown for that.
    static LogFile open(const std::wstring& path, std::size_t largestWrite);

    bool isOpen() const noexcept { return handle_ != kNone; }
    // Hands the bytes to the system at the file's end, each line feed as the system's text
    // files end lines; true if the system took them all. What a write takes in part (a pipe
    // or terminal takes what fits, a signal ends a write early) is followed by the rest, and
    // a write interrupted before it took anything is made again; only the system's refusal
    // stops it, and then what it took is the last the file gets. Never a point where the
    // thread can be cancelled.
    bool write(const char* data, std::size_t size) noexcept;
    // Closes the file now; it is no longer open. Never a cancellation point either.
    void close() noexcept;
    // Looks whether the path given at open still names the file written; where it does not
    // (renamed or removed, by a rotation, an administrator or another program), opens the
    // path again, created if missing, never emptied, and every later write appends there.
    // Where it cannot be opened (its directory gone, no access), the writes go on where they
    // went and the next look tries again. Needs no memory; never a cancellation point. Not
    // while a write runs: the caller orders the two.
    void followPath() noexcept;

private:
    static constexpr std::intptr_t kNone = -1;
    // What each system keeps to follow the path: the path, absolute, in the form its calls
    // take, and the identity of the file written.
    struct Followed;
    struct FollowedDeleter {
        void operator()(Followed* followed) const noexcept;
    };

    // Whether the test seam lets this look at the path happen.
    static bool pathLookAllowed() noexcept;

    // Offers the bytes until all are taken or the system refuses; true if all were taken.
    bool writeAll(const char* data, std::size_t size) noexcept;
    // One of the system's writes.
    WriteOutcome writeOnce(const char* data, std::size_t size) noexcept;

    std::intptr_t handle_ = kNone;
    // Room that a system needs to prepare a write, reserved at open (the text with its line
    // ends changed, where they change), so writing needs no memory later.
    std::unique_ptr<char[]> scratch_;
    std::size_t scratchSize_ = 0;
    std::unique_ptr<Followed, FollowedDeleter> followed_;  // none when the path is not followed
};

}  // namespace Nordvane::Quorvel::Platform
