// File names on Linux are bytes; the suite's convention for them is UTF-8.
#include "platform/FilePath.h"

#include "platform/Utf8.h"

namespace Nordvane::Quorvel::Platform {

boost::filesystem::path pathFromWide(const std::wstring& text) {
    // Converted here rather than by the path class, whose conversion depends on the
    // process's locale and throws on characters that the locale cannot encode.
    return boost::filesystem::path(wideToUtf8(text));
}

}  // namespace Nordvane::Quorvel::Platform
