// The floor under every logger: the finished line written into a buffered FILE*, and the
// least a logger of these lines must do per message (read the clock, write the stamp and
// the line by hand, and write it out under a mutex).
#include "BenchSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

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

// Writes `value` as exactly `digits` decimal digits and returns the end.
char* putDigits(char* at, long value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

char* putText(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

class StampedLine {
public:
    using ThreadScope = NoThreadScope;

    void log() {
        thread_local const std::string threadId = std::to_string(::gettid());
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::tm utc{};
        ::gmtime_r(&now.tv_sec, &utc);
        char line[256];
        char* at = putText(line, "event=\"SimpleEvent\", timestamp=\"");
        at = putDigits(at, utc.tm_year + 1900L, 4);
        *at++ = '-';
        at = putDigits(at, utc.tm_mon + 1L, 2);
        *at++ = '-';
        at = putDigits(at, utc.tm_mday, 2);
        *at++ = 'T';
        at = putDigits(at, utc.tm_hour, 2);
        *at++ = ':';
        at = putDigits(at, utc.tm_min, 2);
        *at++ = ':';
        at = putDigits(at, utc.tm_sec, 2);
        *at++ = '.';
        at = putDigits(at, now.tv_nsec / 1000, 6);
        at = putText(at, "\", threadId=\"");
        at = putText(at, threadId);
        at = putText(at, "\", message=\"");
        at = putText(at, kMessage);
        at = putText(at, "\"\n");
        const std::lock_guard<std::mutex> lock(mutex_);
        ::fwrite_unlocked(line, 1, static_cast<std::size_t>(at - line), file_.get());
    }
    WrittenFile finish() { return file_.close(); }

private:
    std::mutex mutex_;
    BufferedFile file_{"floor-stamped.log"};
};

}  // namespace

void registerFloorRows(const Options& /*options*/) {
    registerLogRow("floor/fwrite finished line", runLogRow<FinishedLine>);
    registerLogRow(kFloorRow, runLogRow<StampedLine>);
}

}  // namespace NdvnQvBench
