// The log's file as the system holds it. Only declarations: nothing system-specific goes in
// this file; each system opens and writes the file its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Nordvane::Quorvel::Platform {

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
    // file that cannot be opened). `largestWrite` bounds the bytes one write hands over: room
    // the system needs to prepare a write of that size is reserved now. A file that cannot
    // be opened gives a LogFile that is not open; nothing is thrown for that.
    static LogFile open(const std::wstring& path, std::size_t largestWrite);

    bool isOpen() const noexcept { return handle_ != kNone; }
    // Hands the bytes to the system in one write at the file's end, each line feed as the
    // system's text files end lines; true if the system took them all. Never a point where
    // the thread can be cancelled.
    bool write(const char* data, std::size_t size) noexcept;
    // Closes the file now; it is no longer open. Never a cancellation point either.
    void close() noexcept;

private:
    static constexpr std::intptr_t kNone = -1;

    std::intptr_t handle_ = kNone;
    // Room that a system needs to prepare a write, reserved at open (the text with its line
    // ends changed, where they change), so writing needs no memory later.
    std::unique_ptr<char[]> scratch_;
    std::size_t scratchSize_ = 0;
};

}  // namespace Nordvane::Quorvel::Platform
