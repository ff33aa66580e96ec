// The log's file on Linux: a descriptor opened with O_APPEND and O_CLOEXEC on the path's
// UTF-8 bytes, the suite's convention for file names on this system. Lines end in LF, as
// written.
#include "platform/LogFile.h"

#include "platform/Thread.h"
#include "text/Utf8.h"

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Nordvane::Quorvel::Platform {

LogFile LogFile::open(const std::wstring& path, std::size_t /*largestWrite*/) {
    // Converted here rather than by the path class, whose conversion depends on the
    // process's locale and throws on characters that the locale cannot encode.
    const boost::filesystem::path file(Text::wideToUtf8(path));
    LogFile opened;
    // O_NONBLOCK only so that a FIFO with no reader fails at once (ENXIO) instead of waiting
    // for one; it is cleared again, so writes block as any file's do.
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NONBLOCK,
               0666);  // less the umask, as any new file
    if (descriptor < 0) {
        return opened;
    }
    opened.handle_ = descriptor;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.close();
    }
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

void LogFile::close() noexcept {
    if (!isOpen()) {
        return;
    }
    const CancellationHeldOff heldOff;
    (void)::close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace Nordvane::Quorvel::Platform
