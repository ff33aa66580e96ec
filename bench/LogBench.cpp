// The caller's cost of one log message, beside a stamped line written by hand with the C and
// C++ file streams; the summary at the end gives the ratios.
#include <NdvnQvDevTools/QVLog.h>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include "support/TestFiles.h"

#include <pthread.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

const wchar_t* const kMessage = L"cache warmed: 4096 entries in 12 shards";

// A directory of its own for the run's files, removed at exit.
const NdvnQvTest::TempDir& benchDir() {
    static const NdvnQvTest::TempDir dir;
    return dir;
}

// The stamp a hand-written logger makes: UTC to the microsecond, ISO 8601.
int stampNow(char* text, std::size_t size) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    return std::snprintf(text, size, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                         now.tv_nsec / 1000);
}

void QVLog_immediate_addMessage(benchmark::State& state) {
    QVLog log(QVString((benchDir() / "immediate.log").wstring().c_str()), true);
    const QVString message(kMessage);
    for (auto _ : state) {
        log.addMessage(message, false);
    }
}
BENCHMARK(QVLog_immediate_addMessage);

void QVLog_deferred_addMessage(benchmark::State& state) {
    // Only the caller's part is timed; the queue is written out, off the clock, in batches
    // so that it does not grow without bound.
    constexpr int kBatch = 1 << 16;
    const QVString path((benchDir() / "deferred.log").wstring().c_str());
    auto log = std::make_unique<QVLog>(path, false);
    const QVString message(kMessage);
    int queued = 0;
    for (auto _ : state) {
        log->addMessage(message, false);
        if (++queued == kBatch) {
            state.PauseTiming();
            log = std::make_unique<QVLog>(path, false);
            queued = 0;
            state.ResumeTiming();
        }
    }
    log.reset();  // after the timed loop
}
BENCHMARK(QVLog_deferred_addMessage);

void ByHand_fprintf_stampedLine(benchmark::State& state) {
    std::FILE* file = std::fopen((benchDir() / "fprintf.log").string().c_str(), "w");
    if (file == nullptr) {
        state.SkipWithError("cannot open the file");
        return;
    }
    const std::string message = "cache warmed: 4096 entries in 12 shards";
    for (auto _ : state) {
        char stamp[64];
        stampNow(stamp, sizeof stamp);
        std::fprintf(file,
                     "event=\"SimpleEvent\", timestamp=\"%s\", threadId=\"%lu\", message=\"%s\"\n",
                     stamp, static_cast<unsigned long>(::pthread_self() % 100000), message.c_str());
    }
    std::fclose(file);
}
BENCHMARK(ByHand_fprintf_stampedLine);

void ByHand_wofstream_stampedLine(benchmark::State& state) {
    std::wofstream file((benchDir() / "wofstream.log").string());
    for (auto _ : state) {
        char stamp[64];
        const int length = stampNow(stamp, sizeof stamp);
        file << L"event=\"SimpleEvent\", timestamp=\"";
        for (int i = 0; i < length; ++i) {
            file << static_cast<wchar_t>(stamp[i]);
        }
        file << L"\", threadId=\"" << ::pthread_self() % 100000 << L"\", message=\"" << kMessage
             << L"\"\n";
    }
}
BENCHMARK(ByHand_wofstream_stampedLine);

const NdvnQvBench::Peers kPeers = {
    {"QVLog_immediate_addMessage", {"ByHand_fprintf_stampedLine", "ByHand_wofstream_stampedLine"}},
    {"QVLog_deferred_addMessage", {"ByHand_fprintf_stampedLine", "ByHand_wofstream_stampedLine"}},
};

}  // namespace

int main(int argc, char** argv) { return NdvnQvBench::runWithRatios(argc, argv, kPeers); }
