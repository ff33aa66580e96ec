// Files for tests: a unique temporary directory removed with its contents, exact reads,
// and a strict parser for log records.
#pragma once

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>
#include <vector>

namespace NdvnQvTest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};

// Paths that a log file cannot be opened on, or not written through, each with its name:
// an empty path, a missing directory below `dir`, `dir` itself, and the full device.
struct NamedPath {
    const char* name;
    std::wstring path;
};
std::vector<NamedPath> unwritablePaths(const TempDir& dir);

// The file's bytes exactly; empty if it cannot be read.
std::string readFile(const boost::filesystem::path& file);
bool fileExists(const boost::filesystem::path& file);

// The lines of `text`, each without its line feed. A last line without one is kept too,
// so a torn final record shows up as a line that fails to parse.
std::vector<std::string> splitLines(const std::string& text);

// One line written by the log:
//   event="SimpleEvent", timestamp="YYYY-MM-DDTHH:MM:SS[.ffffff]", threadId="<digits>",
//   message="..."
struct Record {
    std::string timestamp;
    std::string threadId;
    std::string message;
};
// The record of a whole line, or nothing if the line is not exactly one such record.
std::optional<Record> parseRecord(const std::string& line);
// The messages of a file in which every line must be a record; nothing if any is not.
std::optional<std::vector<std::string>> messagesOf(const std::string& fileText);

}  // namespace NdvnQvTest
