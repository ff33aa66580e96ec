// The log file's stream. Only declarations: nothing system-specific goes in this file; each
// system opens the stream its own way.
#pragma once

#include <fstream>
#include <locale>
#include <memory>
#include <string>

namespace Nordvane::Quorvel::Platform {

// A standard wide output file stream: every system's stream is one, whatever opened it.
using LogFileStream = std::basic_ofstream<wchar_t>;

// A new stream that converts through `conversion` (set before the file opens, so no byte is
// written any other way) and is open on the file that the wide text `path` names: for output
// only, in text mode, created or emptied, shared so other processes may read and write it.
// If the file cannot be opened the stream is returned failed; nothing is thrown for that.
std::unique_ptr<LogFileStream> openLogFileStream(const std::wstring& path,
                                                 const std::locale& conversion);

}  // namespace Nordvane::Quorvel::Platform
