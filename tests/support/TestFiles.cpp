// The test files: temporary directories, exact reads and the record parser.
#include "support/TestFiles.h"

#include "support/System.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace NdvnQvTest {

TempDir::TempDir() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> hexDigit(0, 15);
    // Sixteen hex digits make 64 random bits, so test programs running side by side are most
    // unlikely to pick the same name.
    std::string name = "ndvnqv-test-";
    for (int i = 0; i < 16; ++i) {
        name += "0123456789abcdef"[hexDigit(random)];
    }
    path_ = std::filesystem::temp_directory_path() / name;
    // False means the directory already exists; other failures throw by themselves. Throwing here
    // keeps two users from sharing a directory that the first destructor would remove.
    if (!std::filesystem::create_directory(path_)) {
        throw std::runtime_error("cannot create " + path_.u8string());
    }
}

TempDir::~TempDir() {
    // Read-only entries are made writable first: Windows removes no read-only file.
    std::error_code ignored;
    // Every call here takes an error code, because an exception leaving a destructor would end the
    // process. The directory itself comes first, since it must be readable to be walked.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // An error while walking turns the iterator into the end one, so the loop stops and the
    // removal is still tried.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<NamedPath> unwritablePaths(const TempDir& dir) {
    std::vector<NamedPath> paths = {
        {"empty path", L"", nullptr},
        {"missing directory", (dir / "missing" / "x.log").wstring(), nullptr},
        {"a directory", dir.path().wstring(), nullptr},
    };
    addSystemUnwritablePaths(dir, paths);
    return paths;
}

std::string readFile(const std::filesystem::path& file) {
    // Binary mode keeps each CR LF as it is on disk. A file that did not open yields the end
    // iterator at once, hence the empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(file, ignored);
}

std::string onDisk(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            // With CR LF, "a\n" grows from two bytes to three, so the reserved size is only a
            // lower bound.
            bytes += kLineEnd;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

std::vector<std::string> splitLines(const std::string& fileText) {
    const std::string end(kLineEnd);
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // With "\n" as line end, "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a": a final
    // line end starts no further line.
    while (begin < fileText.size()) {
        const std::size_t found = fileText.find(end, begin);
        if (found == std::string::npos) {
            lines.push_back(fileText.substr(begin));
            break;
        }
        lines.push_back(fileText.substr(begin, found - begin));
        begin = found + end.size();
    }
    return lines;
}

namespace {

// Consumes `literal` at `at`.
bool take(const std::string& line, std::size_t& at, const char* literal) {
    const std::string expected(literal);
    // The comparison stops at the end of the line, so a remainder that is too short simply
    // differs. `at` must not exceed the line's size, and moves only on a match.
    if (line.compare(at, expected.size(), expected) != 0) {
        return false;
    }
    at += expected.size();
    return true;
}

bool isTimestamp(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS, then optionally . and six digits
    static const std::string shape = "dddd-dd-ddTdd:dd:dd";
    // 19 characters without a fraction, or 26 with one: the point at index 19, then digits at 20
    // to 25. Only the form is checked, so a month of 99 passes.
    if (text.size() != shape.size() && text.size() != shape.size() + 7) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char want = i < shape.size() ? shape[i] : (i == shape.size() ? '.' : 'd');
        const bool ok = want == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == want;
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Record> parseRecord(const std::string& line) {
    // Hand-written rather than a regular expression: messages may be megabytes long.
    std::size_t at = 0;
    Record record;
    if (!take(line, at, "event=\"SimpleEvent\", timestamp=\"")) {
        return std::nullopt;
    }
    const std::size_t stampEnd = line.find('"', at);
    if (stampEnd == std::string::npos) {
        return std::nullopt;
    }
    record.timestamp = line.substr(at, stampEnd - at);
    // `at` stays on the closing quote, because the next literal begins with it.
    at = stampEnd;
    if (!isTimestamp(record.timestamp) || !take(line, at, "\", threadId=\"")) {
        return std::nullopt;
    }
    const std::size_t idEnd = line.find('"', at);
    if (idEnd == std::string::npos || idEnd == at) {
        return std::nullopt;
    }
    record.threadId = line.substr(at, idEnd - at);
    at = idEnd;
    // The size check needs one more character after the opening quote of the message. Without it,
    // a line cut off right there would take that quote for the closing one and pass as an empty
    // message.
    if (record.threadId.find_first_not_of("0123456789") != std::string::npos ||
        !take(line, at, "\", message=\"") || line.size() < at + 1 || line.back() != '"') {
        return std::nullopt;
    }
    // The line's last character is the closing quote, so quotes inside the message are kept as
    // part of it.
    record.message = line.substr(at, line.size() - 1 - at);
    return record;
}

std::optional<std::vector<std::string>> messagesOf(const std::string& fileText) {
    const std::string end(kLineEnd);
    // splitLines does not tell whether the last line was ended, so that is checked here. An empty
    // file passes and gives an empty list.
    if (!fileText.empty() &&
        (fileText.size() < end.size() ||
         fileText.compare(fileText.size() - end.size(), end.size(), end) != 0)) {
        return std::nullopt;
    }
    std::vector<std::string> messages;
    for (const std::string& line : splitLines(fileText)) {
        auto parsed = parseRecord(line);
        if (!parsed) {
            return std::nullopt;
        }
        messages.push_back(std::move(parsed->message));
    }
    return messages;
}

std::string numbered(const std::string& tag, int writer, int index) {
    return tag + std::to_string(writer) + " m" + std::to_string(index);
}

std::string writerOrderFault(const std::vector<std::string>& messages, const std::string& tag,
                             int writers, int perWriter) {
    // For each writer, the index due next, which is also the number of its messages seen so far.
    std::vector<int> next(static_cast<std::size_t>(writers), 0);
    for (const std::string& message : messages) {
        int writer = -1;
        int index = -1;
        char end = 0;
        // The trailing %c catches leftovers: with tag "w", "w2 m5" converts two values, but "w2
        // m5x" converts three and is refused. The tag becomes part of the format, so it must hold
        // no percent sign.
        const std::string form = tag + "%d m%d%c";
        if (message.compare(0, tag.size(), tag) != 0 ||
            std::sscanf(message.c_str(), form.c_str(), &writer, &index, &end) != 2 || writer < 0 ||
            writer >= writers) {
            return "not a numbered message: " + message;
        }
        int& expected = next[static_cast<std::size_t>(writer)];
        // One comparison finds gaps, repeats and swaps: after m0 and m1, a second m1 is reported
        // where m2 was due. Writers may interleave freely.
        if (index != expected) {
            return "writer " + std::to_string(writer) + " gave m" + std::to_string(index) +
                   " where m" + std::to_string(expected) + " was due";
        }
        ++expected;
    }
    // Messages missing from a writer's end leave no gap above, so the totals are compared here.
    for (int writer = 0; writer < writers && perWriter != kAnyNumber; ++writer) {
        if (next[static_cast<std::size_t>(writer)] != perWriter) {
            return "writer " + std::to_string(writer) + " has " +
                   std::to_string(next[static_cast<std::size_t>(writer)]) + " of " +
                   std::to_string(perWriter) + " messages";
        }
    }
    return "";
}

}  // namespace NdvnQvTest
