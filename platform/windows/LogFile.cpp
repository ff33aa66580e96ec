// The log's file on Windows: a handle opened from the wide path, so the file name reaches
// the system exactly, with append access alone (each write lands at the end, atomically),
// shared for reading and writing and not inheritable. Each line feed reaches the disk as
// CR LF, as a text-mode file's would.
#include "platform/LogFile.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>

namespace Nordvane::Quorvel::Platform {
namespace {

// The neutral header keeps a handle as an integer, the one type that every system's fits.
HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

LogFile LogFile::open(const std::wstring& path, std::size_t largestWrite) {
    LogFile opened;
    // A handle with append access alone cannot empty the file: a first one creates or
    // empties it, then the one kept is opened for appending. Handles made without security
    // attributes are not inherited.
    const HANDLE emptied = ::CreateFileW(path.c_str(), GENERIC_WRITE, kSharing, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (emptied == INVALID_HANDLE_VALUE) {
        return opened;
    }
    const HANDLE appending = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kSharing,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ::CloseHandle(emptied);
    if (appending == INVALID_HANDLE_VALUE) {
        return opened;
    }
    opened.handle_ = reinterpret_cast<std::intptr_t>(appending);
    // Every byte may be a line feed, which becomes two.
    opened.scratchSize_ = 2 * largestWrite;
    opened.scratch_ = std::make_unique<char[]>(opened.scratchSize_);
    return opened;
}

bool LogFile::write(const char* data, std::size_t size) noexcept {
    if (!isOpen()) {
        return false;
    }
    // Room for the bytes with their line ends changed: the room reserved at open, or for a
    // longer write room of its own while it runs; where there is none to be had, the bytes go
    // in pieces of the reserved room's size.
    std::unique_ptr<char[]> ownRoom;
    char* room = scratch_.get();
    std::size_t piece = scratchSize_ / 2;
    if (size > piece) {
        ownRoom.reset(new (std::nothrow) char[2 * size]);
        if (ownRoom != nullptr) {
            room = ownRoom.get();
            piece = size;
        }
    }
    for (const char* from = data; from != data + size;) {
        const char* const pieceEnd =
            from + std::min(piece, static_cast<std::size_t>(data + size - from));
        char* to = room;
        for (; from != pieceEnd; ++from) {
            if (*from == '\n') {
                *to++ = '\r';
            }
            *to++ = *from;
        }
        if (!writeAll(room, static_cast<std::size_t>(to - room))) {
            return false;
        }
    }
    return true;
}

WriteOutcome LogFile::writeOnce(const char* data, std::size_t size) noexcept {
    // The scratch room bounds a write far below 4 GiB.
    DWORD written = 0;
    if (::WriteFile(handleOf(handle_), data, static_cast<DWORD>(size), &written, nullptr) ==
            FALSE ||
        written == 0) {
        return {WriteOutcome::Kind::kRefused, 0};
    }
    return {WriteOutcome::Kind::kTook, written};
}

void LogFile::close() noexcept {
    if (!isOpen()) {
        return;
    }
    ::CloseHandle(handleOf(handle_));
    handle_ = kNone;
}

}  // namespace Nordvane::Quorvel::Platform
