// Logs a number of the benchmark's messages in one way, so that bench/count-instructions.sh
// can count the instructions each message takes under callgrind: the count of two runs of
// different lengths, less what every run does once, divided by the messages between them.
//   ndvnqv_count_instructions <way> <messages> <file> [--check]
// --check reads the file afterwards and fails unless it holds the messages as whole records.
//
// The log's buffer writes early when its file has a write to spare, earned by the
// performance counter's ticks; under callgrind the program runs many times slower, so the
// real counter would earn more writes per message than a native run does, and the count
// would depend on the machine. The counter is frozen instead: no write is earned after the
// first few, and the log writes as it does at full speed, whenever 4 KiB of records are held.
#include <NdvnQvDevTools/QVLog.h>

#include "BenchSupport.h"
#include "StampedLine.h"
#include "support/FakeCounter.h"
#include "support/TestFiles.h"

#if NDVNQV_BENCH_SPDLOG
#include "SpdlogLine.h"

#include <spdlog/spdlog.h>
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

QVString widePath(const std::string& path) {
    return QVString(std::wstring(path.begin(), path.end()).c_str());
}

void ownLog(const std::string& path, long messages, bool immediate) {
    const QVString message(NdvnQvBench::kWideMessage);
    auto log = std::make_unique<QVLog>(widePath(path), immediate);
    for (long i = 0; i < messages; ++i) {
        log->addMessage(message, false);
    }
    log.reset();
}

// The deferred caller's part alone: the messages are queued and the process ends without
// destroying the log, so the final write is never made.
[[noreturn]] void deferredCallerOnly(const std::string& path, long messages) {
    const QVString message(NdvnQvBench::kWideMessage);
    auto* const log = new QVLog(widePath(path), false);
    for (long i = 0; i < messages; ++i) {
        log->addMessage(message, false);
    }
    std::fflush(nullptr);
    ::_exit(0);
}

void processLog(const std::string& path, long messages) {
    const QVString message(NdvnQvBench::kWideMessage);
    QVLog::setGlobalLog(std::make_unique<QVLog>(widePath(path), true).release());
    for (long i = 0; i < messages; ++i) {
        QVLog::getLogFile()->addMessage(message, false);
    }
    // Installing another log closes the measured one's file.
    QVLog::setGlobalLog(std::make_unique<QVLog>(widePath(path + ".spare"), true).release());
}

#if NDVNQV_BENCH_SPDLOG
void spdlogSync(const std::string& path, long messages) {
    auto logger = std::make_shared<spdlog::logger>("sync", NdvnQvBench::spdlogLineSink(path));
    for (long i = 0; i < messages; ++i) {
        logger->info(std::string_view(NdvnQvBench::kMessage));
    }
    logger->flush();
}
#endif

void floorLines(const std::string& path, long messages) {
    std::FILE* const file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    std::mutex mutex;
    const std::string threadId = std::to_string(::gettid());
    for (long i = 0; i < messages; ++i) {
        char line[NdvnQvBench::kStampedLineRoom];
        const std::size_t length = NdvnQvBench::stampLine(line, threadId);
        const std::lock_guard<std::mutex> lock(mutex);
        ::fwrite_unlocked(line, 1, length, file);
    }
    std::fclose(file);
}

// Empty when the file holds exactly `messages` whole records of the message.
std::string faultOf(const std::string& path, long messages) {
    std::ifstream in(path, std::ios::binary);
    long lines = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            return "a last line without its line feed";
        }
        const auto record = NdvnQvTest::parseRecord(line);
        if (!record || record->message != NdvnQvBench::kMessage) {
            return "line " + std::to_string(lines + 1) + " is not a whole record: " + line;
        }
        ++lines;
    }
    if (lines != messages) {
        return std::to_string(lines) + " lines for " + std::to_string(messages) + " messages";
    }
    return {};
}

int usage() {
    std::cerr << "usage: ndvnqv_count_instructions <way> <messages> <file> [--check]\n"
                 "ways: own-immediate, process-immediate, deferred-caller, deferred,"
#if NDVNQV_BENCH_SPDLOG
                 " spdlog-sync,"
#endif
                 " floor\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--check") != 0)) {
        return usage();
    }
    const std::string way = argv[1];
    char* end = nullptr;
    const long messages = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || messages < 0) {
        return usage();
    }
    const std::string path = argv[3];
    const bool check = argc == 5;

    // Frozen before the first log is made: its buffer reads the rate when it opens.
    const NdvnQvTest::FakeCounter frozen;
    if (way == "own-immediate") {
        ownLog(path, messages, true);
    } else if (way == "process-immediate") {
        processLog(path, messages);
    } else if (way == "deferred-caller") {
        deferredCallerOnly(path, messages);
    } else if (way == "deferred") {
        ownLog(path, messages, false);
#if NDVNQV_BENCH_SPDLOG
    } else if (way == "spdlog-sync") {
        spdlogSync(path, messages);
#endif
    } else if (way == "floor") {
        floorLines(path, messages);
    } else {
        return usage();
    }

    if (check) {
        const std::string fault = faultOf(path, messages);
        if (!fault.empty()) {
            std::cerr << path << ": " << fault << '\n';
            return 1;
        }
    }
    return 0;
}
