// File paths given as wide text. Only declarations: nothing system-specific goes in this file.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Nordvane::Quorvel::Platform {

// The file-system path that the wide text names, in the system's own encoding of names.
boost::filesystem::path pathFromWide(const std::wstring& text);

}  // namespace Nordvane::Quorvel::Platform
