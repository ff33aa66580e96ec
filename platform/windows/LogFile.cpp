// The log's file on Windows: a handle opened from the wide path, so the file name reaches
// the system exactly, with append access alone (each write lands at the end, atomically),
// shared for reading, writing, renaming and removing, not inheritable, and followed by its
// volume and file index. Each line feed reaches the disk as CR LF, as a text-mode file's
// would.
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

constexpr DWORD kSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openForAppending(const wchar_t* path, DWORD disposition) {
    return ::CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE, kSharing, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Identity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

bool identify(HANDLE handle, Identity& identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information) == FALSE) {
        return false;
    }
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                information.nFileIndexLow};
    return true;
}

bool sameFile(const Identity& a, const Identity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Whether the file that `handle` writes was removed while open: its name stays until the
// last handle on it is closed, and the path cannot be opened meanwhile.
bool deletePending(HANDLE handle) {
    FILE_STANDARD_INFO information{};
    return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &information,
                                          sizeof information) != FALSE &&
           information.DeletePending != FALSE;
}

// The path made absolute, as the system resolves it now; empty if it cannot be.
std::wstring absolutePath(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring absolute(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, absolute.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    absolute.resize(length);
    return absolute;
}

}  // namespace

struct LogFile::Followed {
    std::wstring path;
    Identity identity;
};

void LogFile::FollowedDeleter::operator()(Followed* followed) const noexcept { delete followed; }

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
    const HANDLE appending = openForAppending(path.c_str(), OPEN_EXISTING);
    ::CloseHandle(emptied);
    if (appending == INVALID_HANDLE_VALUE) {
        return opened;
    }
    opened.handle_ = reinterpret_cast<std::intptr_t>(appending);
    auto followed = std::make_unique<Followed>();
    followed->path = absolutePath(path);
    if (!followed->path.empty() && identify(appending, followed->identity)) {
        opened.followed_.reset(followed.release());
    }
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

void LogFile::followPath() noexcept {
    if (!isOpen() || !followed_ || !pathLookAllowed()) {
        return;
    }
    const wchar_t* const path = followed_->path.c_str();
    if (deletePending(handleOf(handle_))) {
        // Removed, its name kept until the last handle on it goes (and the path opening the
        // removed file or none meanwhile): closed first, so that the path is free for the
        // file made again. What was written is in the removed file, as on a system that
        // frees the name at once; were the path refused now, the log would have no file
        // left, as one whose write was refused.
        close();
        const HANDLE made = openForAppending(path, OPEN_ALWAYS);
        if (made != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(made);
            (void)identify(made, followed_->identity);
        }
        return;
    }
    const HANDLE atPath = ::CreateFileW(path, FILE_READ_ATTRIBUTES, kSharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (atPath != INVALID_HANDLE_VALUE) {
        Identity identity;
        const bool same = identify(atPath, identity) && sameFile(identity, followed_->identity);
        ::CloseHandle(atPath);
        if (same) {
            return;
        }
    }
    const HANDLE reopened = openForAppending(path, OPEN_ALWAYS);
    if (reopened == INVALID_HANDLE_VALUE) {
        return;
    }
    Identity identity;
    if (!identify(reopened, identity)) {
        ::CloseHandle(reopened);
        return;
    }
    ::CloseHandle(handleOf(handle_));
    handle_ = reinterpret_cast<std::intptr_t>(reopened);
    followed_->identity = identity;
}

void LogFile::close() noexcept {
    if (!isOpen()) {
        return;
    }
    ::CloseHandle(handleOf(handle_));
    handle_ = kNone;
}

}  // namespace Nordvane::Quorvel::Platform
