/*
 * Gives the rows one temporary directory and one registry, each built on first use, and reads a
 * finished log back from its offset, stopping at the first fault.
 */
#include "BenchSupport.h"

#include "support/TestFiles.h"

#include <filesystem>

#include <fstream>
#include <string>

namespace NdvnQvBench {

namespace {

const NdvnQvTest::TempDir& runDirectory() {
    static const NdvnQvTest::TempDir dir;
    return dir;
}

}  // namespace

std::filesystem::path runFile(const std::string& name) { return runDirectory() / name; }

void checkFile(benchmark::State& state, const WrittenFile& file, std::int64_t messages) {
    std::ifstream in(file.path.string(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file.offset));
    std::int64_t lines = 0;
    std::string line;
    std::string fault;
    while (fault.empty() && std::getline(in, line)) {
        // getline sets eof here only when the data ends before a line feed; after a complete last
        // line the next read extracts nothing and ends the loop.
        if (in.eof()) {
            fault = "a last line without its line feed";
            break;
        }
        const auto record = NdvnQvTest::parseRecord(line);
        if (!record || record->message != kMessage) {
            fault = "line " + std::to_string(lines + 1) + " is not a whole record: " + line;
        }
        ++lines;
    }
    // A file that fails to open reads as empty, giving "0 lines for 800 messages".
    if (fault.empty() && lines != messages) {
        fault = std::to_string(lines) + " lines for " + std::to_string(messages) + " messages";
    }
    in.close();
    if (!file.keep) {
        std::error_code ignored;
        std::filesystem::remove(file.path, ignored);
    }
    if (!fault.empty()) {
        state.SkipWithError((file.path.filename().string() + ": " + fault).c_str());
    }
}

std::vector<Row>& rows() {
    // Adding a row may move the others, so keep no reference to an element across a push_back.
    static std::vector<Row> registered;
    return registered;
}

}  // namespace NdvnQvBench
