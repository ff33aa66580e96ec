// Files for tests: a unique temporary directory removed with its contents, exact reads,
// and a strict parser for log records.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NdvnQvTest {

// A fresh directory of a random name, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `name` is UTF-8.
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / std::filesystem::u8path(name);
    }

private:
    std::filesystem::path path_;
};

// Paths that a log file cannot be opened on, or not written through, each with its name: an
// empty path, a missing directory below `dir`, `dir` itself, and what the system adds (see
// support/System.h). `keep` holds whatever keeps a path unwritable while the case lives.
struct NamedPath {
    const char* name;
    std::wstring path;
    std::shared_ptr<const void> keep;
};
std::vector<NamedPath> unwritablePaths(const TempDir& dir);

// The file's bytes exactly; empty if it cannot be read.
std::string readFile(const std::filesystem::path& file);
bool fileExists(const std::filesystem::path& file);

// The bytes that `text` becomes in a file the log writes: each line feed is the system's
// line end (CR LF on Windows, where the file is written in text mode).
std::string onDisk(const std::string& text);

// The lines of a file's text, each without its line end. A last line without one is kept
// too, so a torn final record shows up as a line that fails to parse.
std::vector<std::string> splitLines(const std::string& fileText);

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

// "<tag><writer> m<index>": whose message it is, and its place in that writer's order.
std::string numbered(const std::string& tag, int writer, int index);

// What is wrong with `messages` as the numbered messages "<tag><writer> m<index>" of
// `writers` writers, `perWriter` each (kAnyNumber: each its first few, none left out between):
// every one exactly once, each writer's in the order it added them, and nothing else. Empty
// when nothing is wrong.
constexpr int kAnyNumber = -1;
std::string writerOrderFault(const std::vector<std::string>& messages, const std::string& tag,
                             int writers, int perWriter);

}  // namespace NdvnQvTest
