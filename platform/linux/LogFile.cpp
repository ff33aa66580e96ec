// The log's file on Linux: a descriptor opened with O_APPEND and O_CLOEXEC on the path's
// UTF-8 bytes, the suite's convention for file names on this system, and followed by its
// device and inode. Lines end in LF, as written.
#include "platform/LogFile.h"

#include "platform/Thread.h"
#include "text/Utf8.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace Nordvane::Quorvel::Platform {
namespace {

// Opens `path` for appending, created if missing, never emptied and without waiting;
// writes then block as any file's do. -1 if it cannot be opened.
int openForAppending(const char* path) {
    // O_NONBLOCK only so that a FIFO with no reader fails at once (ENXIO) instead of waiting
    // for one; it is cleared again.
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK,
                                  0666);  // less the umask, as any new file
    if (descriptor < 0) {
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        (void)::close(descriptor);
        return -1;
    }
    return descriptor;
}

// Empties the file for a new run. One already empty, as a file just made is, is left as it
// is: ext4 writes out at its close every block of a file once emptied by truncation (its
// guard for files replaced that way), which would cost the close of a long log tens of
// milliseconds.
void emptyInPlace(int descriptor) {
    struct stat file {};
    if (::fstat(descriptor, &file) != 0 || file.st_size != 0) {
        (void)::ftruncate(descriptor, 0);
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` names the file open as `descriptor`, itself or through links.
bool namesFile(const std::string& path, int descriptor, struct stat& file) {
    struct stat atPath {};
    return ::fstat(descriptor, &file) == 0 && ::stat(path.c_str(), &atPath) == 0 &&
           sameFile(atPath, file);
}

// A new empty file put at `path` in place of the regular file `old`, with its permissions
// (and its owner, where this process may give it): made under another name in the same
// directory, then renamed over the path, so the path names a file at every moment. Its
// descriptor, holding the shared lock of a log that writes it; -1 if it cannot be made.
int replaceWithEmpty(const std::string& path, const struct stat& old) {
    const std::size_t slash = path.rfind('/');
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    const int fresh = ::mkostemp(temporary.data(), O_APPEND | O_CLOEXEC);
    if (fresh < 0) {
        return -1;
    }
    (void)::fchmod(fresh, old.st_mode & 07777);
    (void)::fchown(fresh, old.st_uid, old.st_gid);
    (void)::flock(fresh, LOCK_SH | LOCK_NB);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        (void)::unlink(temporary.c_str());
        (void)::close(fresh);
        return -1;
    }
    return fresh;
}

// Every log holds a shared lock on the file it writes, for as long as it writes it, so that
// a log opening the path can tell whether another one writes the file: only then is it
// emptied in place. The opening log holds the lock exclusively while it decides.
enum class Start { kEmptied, kBusy };

// Empties the file at `path`, open as `descriptor`, for a new run: a new file at the path
// where no other log writes the old one, so that a follower that keeps its place by the
// file's identity starts the new run at its first byte; in place where another log writes
// it, which keeps the two in one file. `descriptor` becomes the one to write. kBusy when
// another log is opening the path at this moment (it holds the lock exclusively).
Start startRun(const std::string& path, int& descriptor) {
    struct stat file {};
    struct stat atPath {};
    const bool regular = ::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode);
    if (!regular) {
        return Start::kEmptied;  // a FIFO or a device holds nothing to empty
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        if (file.st_size != 0 && ::lstat(path.c_str(), &atPath) == 0 && S_ISREG(atPath.st_mode) &&
            sameFile(atPath, file)) {
            const int fresh = replaceWithEmpty(path, file);
            if (fresh >= 0) {
                (void)::close(descriptor);
                descriptor = fresh;
                return Start::kEmptied;
            }
        }
        // A link at the path, or a directory this process may not write in: in place.
        emptyInPlace(descriptor);
        return ::flock(descriptor, LOCK_SH | LOCK_NB) == 0 ? Start::kEmptied : Start::kBusy;
    }
    if (errno != EWOULDBLOCK) {
        emptyInPlace(descriptor);  // a file system without these locks
        return Start::kEmptied;
    }
    if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
        return Start::kBusy;
    }
    // Another log writes this file: both go on in it, emptied again, as they always did.
    emptyInPlace(descriptor);
    return Start::kEmptied;
}

// The path as the system takes it, absolute: the working directory may change later.
std::string absolutePath(const std::wstring& path) {
    // Converted here rather than by the path class, whose conversion depends on the
    // process's locale and throws on characters that the locale cannot encode.
    std::string bytes = Text::wideToUtf8(path);
    if (bytes.empty() || bytes.front() == '/') {
        return bytes;
    }
    std::string directory(PATH_MAX, '\0');
    if (::getcwd(directory.data(), directory.size()) == nullptr) {
        return bytes;  // followed from the working directory, then
    }
    directory.resize(std::char_traits<char>::length(directory.c_str()));
    return directory + (directory.back() == '/' ? "" : "/") + bytes;
}

constexpr int kOpenAttempts = 200;
constexpr long kBusyPauseNanoseconds = 500'000;

}  // namespace

struct LogFile::Followed {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

void LogFile::FollowedDeleter::operator()(Followed* followed) const noexcept { delete followed; }

LogFile LogFile::open(const std::wstring& path, std::size_t /*largestWrite*/) {
    LogFile opened;
    auto followed = std::make_unique<Followed>();
    followed->path = absolutePath(path);
    const std::string& at = followed->path;
    if (at.empty()) {
        return opened;
    }
    int descriptor = -1;
    struct stat file {};
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        descriptor = openForAppending(at.c_str());
        if (descriptor < 0) {
            return opened;
        }
        const Start start = startRun(at, descriptor);
        // The path may have been given another file meanwhile, by a log that opened it at
        // the same moment: then it is opened again.
        if (start == Start::kEmptied && namesFile(at, descriptor, file)) {
            break;
        }
        if (attempt + 1 == kOpenAttempts) {
            emptyInPlace(descriptor);  // as it once was, whoever else opens it
            (void)::fstat(descriptor, &file);
            break;
        }
        (void)::close(descriptor);
        descriptor = -1;
        const struct timespec pause { 0, kBusyPauseNanoseconds };
        (void)::nanosleep(&pause, nullptr);
    }
    opened.handle_ = descriptor;
    followed->device = file.st_dev;
    followed->inode = file.st_ino;
    opened.followed_.reset(followed.release());
    return opened;
}

bool LogFile::write(const char* data, std::size_t size) noexcept {
    if (!isOpen()) {
        return false;
    }
    // write is a cancellation point. A thread cancelled inside one would unwind with the
    // log's lock held and half a record in its buffer; held off, the call completes and the
    // cancellation acts at the caller's next cancellation point.
    const CancellationHeldOff heldOff;
    return writeAll(data, size);
}

WriteOutcome LogFile::writeOnce(const char* data, std::size_t size) noexcept {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    if (written > 0) {
        return {WriteOutcome::Kind::kTook, static_cast<std::size_t>(written)};
    }
    // A full disk or a size limit refuses with an error once nothing more fits.
    return {written < 0 && errno == EINTR ? WriteOutcome::Kind::kInterrupted
                                          : WriteOutcome::Kind::kRefused,
            0};
}

void LogFile::followPath() noexcept {
    if (!isOpen() || !followed_ || !pathLookAllowed()) {
        return;
    }
    struct stat atPath {};
    if (::stat(followed_->path.c_str(), &atPath) == 0 && atPath.st_dev == followed_->device &&
        atPath.st_ino == followed_->inode) {
        return;
    }
    // open and close are cancellation points.
    const CancellationHeldOff heldOff;
    const int descriptor = openForAppending(followed_->path.c_str());
    struct stat file {};
    if (descriptor < 0) {
        return;
    }
    if (::fstat(descriptor, &file) != 0) {
        (void)::close(descriptor);
        return;
    }
    // Shared with any other log that writes it now; a log opening the path later then
    // empties it in place rather than giving the path a new file under this one.
    (void)::flock(descriptor, LOCK_SH | LOCK_NB);
    (void)::close(static_cast<int>(handle_));
    handle_ = descriptor;
    followed_->device = file.st_dev;
    followed_->inode = file.st_ino;
}

void LogFile::close() noexcept {
    if (!isOpen()) {
        return;
    }
    const CancellationHeldOff heldOff;
    (void)::close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace Nordvane::Quorvel::Platform
