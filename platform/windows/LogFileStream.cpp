// The log file's stream on Windows: the standard wide file stream opened from a wide path,
// so the file name reaches the system exactly. The C runtime opens it in text mode (each
// line feed reaches the disk as CR LF) and shares it for reading and writing.
#include "platform/LogFileStream.h"

#include <filesystem>

namespace Nordvane::Quorvel::Platform {

std::unique_ptr<LogFileStream> openLogFileStream(const std::wstring& path,
                                                 const std::locale& conversion) {
    auto stream = std::make_unique<LogFileStream>();
    stream->imbue(conversion);
    stream->open(std::filesystem::path(path), std::ios_base::out);
    return stream;
}

}  // namespace Nordvane::Quorvel::Platform
