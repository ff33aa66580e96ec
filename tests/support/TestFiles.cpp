#include "support/TestFiles.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace NdvnQvTest {

TempDir::TempDir()
    : path_(boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("ndvnqv-test-%%%%-%%%%-%%%%-%%%%")) {
    if (!boost::filesystem::create_directory(path_)) {
        throw std::runtime_error("cannot create " + path_.string());
    }
}

TempDir::~TempDir() {
    boost::system::error_code ignored;
    boost::filesystem::permissions(path_, boost::filesystem::owner_all, ignored);
    boost::filesystem::remove_all(path_, ignored);
}

std::vector<NamedPath> unwritablePaths(const TempDir& dir) {
    return {
        {"empty path", L""},
        {"missing directory", (dir / "missing" / "x.log").wstring()},
        {"a directory", dir.path().wstring()},
        {"full device", L"/dev/full"},
    };
}

std::string readFile(const boost::filesystem::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const boost::filesystem::path& file) {
    boost::system::error_code ignored;
    return boost::filesystem::exists(file, ignored);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) {
            lines.push_back(text.substr(begin));
            break;
        }
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

namespace {

// Consumes `literal` at `at`.
bool take(const std::string& line, std::size_t& at, const char* literal) {
    const std::string expected(literal);
    if (line.compare(at, expected.size(), expected) != 0) {
        return false;
    }
    at += expected.size();
    return true;
}

bool isTimestamp(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS, then optionally . and six digits
    static const std::string shape = "dddd-dd-ddTdd:dd:dd";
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
    if (record.threadId.find_first_not_of("0123456789") != std::string::npos ||
        !take(line, at, "\", message=\"") || line.size() < at + 1 || line.back() != '"') {
        return std::nullopt;
    }
    record.message = line.substr(at, line.size() - 1 - at);
    return record;
}

std::optional<std::vector<std::string>> messagesOf(const std::string& fileText) {
    if (!fileText.empty() && fileText.back() != '\n') {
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

}  // namespace NdvnQvTest
