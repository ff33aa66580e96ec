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
    // another program truncated it, at its start). Shared, so other processes may read and
    // write it; never inherited by child processes; never waits (a FIFO with no reader is a
    // file that cannot be opened). `largestWrite` is the most bytes of most writes: room the
    // system needs to prepare a write of that size is reserved now; a longer write takes
    // room of its own while it runs (or, where there is none, reaches the system in more
    // than one of its writes). A file that cannot
    // be opened gives a LogFile that is not open; nothing is thrown for that.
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

private:
    static constexpr std::intptr_t kNone = -1;

    // Offers the bytes until all are taken or the system refuses; true if all were taken.
    bool writeAll(const char* data, std::size_t size) noexcept;
    // One of the system's writes.
    WriteOutcome writeOnce(const char* data, std::size_t size) noexcept;

    std::intptr_t handle_ = kNone;
    // Room that a system needs to prepare a write, reserved at open (the text with its line
    // ends changed, where they change), so writing needs no memory later.
    std::unique_ptr<char[]> scratch_;
    std::size_t scratchSize_ = 0;
};

}  // namespace Nordvane::Quorvel::Platform
