// File names on Linux are bytes; the suite's convention for them is UTF-8.
#include "platform/FilePath.h"

#include "platform/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nordvane::Quorvel::Platform {

boost::filesystem::path pathFromWide(const std::wstring& text) {
    // Converted here rather than by the path class, whose conversion depends on the
    // process's locale and throws on characters that the locale cannot encode.
    return boost::filesystem::path(wideToUtf8(text));
}

bool opensForWritingAtOnce(const boost::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return true;  // a missing file is created, anything else opens or fails at once
    }
    // Without waiting, a FIFO opens for writing only while it has a reader.
    const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    return true;
}

}  // namespace Nordvane::Quorvel::Platform
