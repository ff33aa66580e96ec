// The floor under every logger: the finished line written into a buffered FILE*, and the
// least a logger of these lines must do per message (read the clock, write the stamp and
// the line by hand, and write it out under a mutex).
#include "BenchSupport.h"
#include "StampedLine.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace NdvnQvBench {

namespace {

// A buffered stdio file, closed by finish() or at destruction.
class BufferedFile {
public:
    explicit BufferedFile(const char* name)
        : path_(runFile(name)), file_(std::fopen(path_.string().c_str(), "w")) {}
    ~BufferedFile() { close(); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    std::FILE* get() const { return file_; }
    WrittenFile close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
        return {path_};
    }

private:
    std::filesystem::path path_;
    std::FILE* file_;
};

constexpr const char* kLine =
    "event=\"SimpleEvent\", timestamp=\"2024-03-05T14:07:09.123456\", "
    "threadId=\"12345\", message=\"Disk cache ready 12345\"\n";

class FinishedLine {
public:
    using ThreadScope = NoThreadScope;

    void log() { std::fwrite(kLine, 1, kLineBytes, file_.get()); }
    WrittenFile finish() { return file_.close(); }

private:
    BufferedFile file_{"floor-fwrite.log"};
};

class StampedLine {
public:
    using ThreadScope = NoThreadScope;

    void log() {
        thread_local const std::string threadId = std::to_string(::gettid());
        char line[kStampedLineRoom];
        const std::size_t length = stampLine(line, threadId);
        const std::lock_guard<std::mutex> lock(mutex_);
        ::fwrite_unlocked(line, 1, length, file_.get());
    }
    WrittenFile finish() { return file_.close(); }

private:
    std::mutex mutex_;
    BufferedFile file_{"floor-stamped.log"};
};

}  // namespace

void registerFloorRows(const Options& options) {
    registerLogRow("floor/fwrite finished line", runLogRow<FinishedLine>);
    registerLogRow(kFloorRow, runLogRow<StampedLine>);
    registerEndToEndRow(kFloorRow, runEndToEndRow<StampedLine>, options.queuedPerRun());
}

}  // namespace NdvnQvBench
