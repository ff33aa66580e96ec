// File paths given as wide text. Only declarations: nothing system-specific goes in this file.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Nordvane::Quorvel::Platform {

// The file-system path that the wide text names, in the system's own encoding of names.
boost::filesystem::path pathFromWide(const std::wstring& text);

// False when opening `path` for writing would wait for something else to happen first, as
// a FIFO with no reader would; true otherwise, whether or not the open would succeed.
bool opensForWritingAtOnce(const boost::filesystem::path& path);

}  // namespace Nordvane::Quorvel::Platform
