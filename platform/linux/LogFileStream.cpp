// The log file's stream on Linux: Boost.Filesystem's file stream on a path of UTF-8 bytes,
// the suite's convention for file names on this system. Text mode changes no byte here.
#include "platform/LogFileStream.h"

#include "platform/Utf8.h"

#include <boost/filesystem/fstream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Nordvane::Quorvel::Platform {
namespace {

// False when opening `path` for writing would wait for something else to happen first, as
// a FIFO with no reader would; true otherwise, whether or not the open would succeed.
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

}  // namespace

std::unique_ptr<LogFileStream> openLogFileStream(const std::wstring& path,
                                                 const std::locale& conversion) {
    auto stream = std::make_unique<boost::filesystem::basic_ofstream<wchar_t>>();
    stream->imbue(conversion);
    // Converted here rather than by the path class, whose conversion depends on the
    // process's locale and throws on characters that the locale cannot encode.
    const boost::filesystem::path file(wideToUtf8(path));
    // Opening a FIFO that nobody reads would wait for a reader, possibly for ever.
    if (opensForWritingAtOnce(file)) {
        stream->open(file, std::ios_base::out);
    } else {
        stream->setstate(std::ios_base::failbit);
    }
    return stream;
}

}  // namespace Nordvane::Quorvel::Platform
