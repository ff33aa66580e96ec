// NdvnQvDevTools' log: immediate and deferred, through the process-wide log and through a
// log of one's own, the deferred log's final write, and the memory a queued message holds.
#include <NdvnQvDevTools/QVLog.h>

#include "BenchSupport.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

namespace NdvnQvBench {

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

QVString logPath(const char* name) { return QVString(runFile(name).wstring().c_str()); }

// A log of one's own, made for the run and destroyed after it (a deferred one writes then).
// Given wide text made once, or narrow text as most callers give it: the string made from the
// literal at each call.
enum class Text { kPreparedWide, kNarrowLiteral };

template <bool kImmediate, Text kText = Text::kPreparedWide>
class OwnLog {
public:
    using ThreadScope = NoThreadScope;
    static constexpr const char* kFile = kText == Text::kNarrowLiteral ? "own-immediate-narrow.log"
                                         : kImmediate                  ? "own-immediate.log"
                                                                       : "own-deferred.log";

    void log() {
        if constexpr (kText == Text::kNarrowLiteral) {
            log_->addMessage(kMessage, false);
        } else {
            log_->addMessage(message_, false);
        }
    }
    WrittenFile finish() {
        log_.reset();
        return {runFile(kFile)};
    }

private:
    std::unique_ptr<QVLog> log_ = std::make_unique<QVLog>(logPath(kFile), kImmediate);
    const QVString message_{kWideMessage};
};

// The process-wide log, fetched for every message as a module does. Each run installs a
// fresh one and, after it, installs a spare log so the measured one is closed.
template <bool kImmediate>
class FetchedLog {
public:
    using ThreadScope = NoThreadScope;
    static constexpr const char* kFile =
        kImmediate ? "process-immediate.log" : "process-deferred.log";

    FetchedLog() {
        QVLog::setGlobalLog(std::make_unique<QVLog>(logPath(kFile), kImmediate).release());
    }
    void log() { QVLog::getLogFile()->addMessage(message_, false); }
    WrittenFile finish() {
        QVLog::setGlobalLog(std::make_unique<QVLog>(logPath("spare.log"), true).release());
        return {runFile(kFile)};
    }

private:
    const QVString message_{kWideMessage};
};

// A caller that keeps a deferred log for a batch of messages, then destroys it (which writes
// it) and makes the next: the caller's time per message, the destruction left out of it but
// not its effect on the heap, which the next log's messages meet.
void destroyedEvery(benchmark::State& state, int batch) {
    const QVString path = logPath("own-deferred-batches.log");
    const QVString message(kWideMessage);
    auto log = std::make_unique<QVLog>(path, false);
    int inLog = 0;
    const AllocationCount allocations;
    for (auto _ : state) {
        log->addMessage(message, false);
        if (++inLog == batch) {
            state.PauseTiming();
            log = nullptr;  // the old log goes before the next is made, as a caller's does
            log = std::make_unique<QVLog>(path, false);
            inLog = 0;
            state.ResumeTiming();
        }
    }
    allocations.report(state);
    log.reset();
    // Each log empties the file: it holds the last batch.
    checkFile(state, {runFile("own-deferred-batches.log")}, inLog);
}

// The deferred log's write at destruction, per message, for batches of queued messages.
void finalWrite(benchmark::State& state, int batch) {
    const QVString path = logPath("own-deferred-final.log");
    const QVString message(kWideMessage);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        auto log = std::make_unique<QVLog>(path, false);
        for (int i = 0; i < batch; ++i) {
            log->addMessage(message, false);
        }
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t before = allocationsOnThisThread();
        log.reset();
        allocations += allocationsOnThisThread() - before;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["msgs_per_iter"] = batch;
    state.counters["allocs_per_msg"] = benchmark::Counter(static_cast<double>(allocations) / batch,
                                                          benchmark::Counter::kAvgIterations);
    checkFile(state, {runFile("own-deferred-final.log")}, batch);
}

// Bytes of memory the process has in use: its resident pages, so the memory a pool maps
// for itself counts as the heap's does.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The memory that queued messages hold, per message, beside the line each becomes: what the
// second half of the messages adds. The first half meets whatever free memory earlier rows
// left (the heap's, and the slabs the library keeps), so it would count too little; the
// second half needs new memory, and its queue grows from exactly full to twice the size.
void queuedMemory(benchmark::State& state, int messages) {
    const QVString message(kWideMessage);
    for (auto _ : state) {
        const AllocationCount allocations;
        auto log = std::make_unique<QVLog>(logPath("own-deferred-memory.log"), false);
        const int half = messages / 2;
        for (int i = 0; i < half; ++i) {
            log->addMessage(message, false);
        }
        const double halfway = residentBytes();
        for (int i = half; i < messages; ++i) {
            log->addMessage(message, false);
        }
        allocations.report(state, messages);
        state.counters["memory_B_per_msg"] = (residentBytes() - halfway) / half;
        state.counters["line_B"] = static_cast<double>(kLineBytes);
        log.reset();
    }
    checkFile(state, {runFile("own-deferred-memory.log")}, messages);
}

}  // namespace

void registerQVLogRows(const Options& options) {
    // First and once, as in a fresh process: once a run has freed large blocks, the heap keeps
    // the next ones of that size instead of mapping them, so the queue's old storage would
    // stay resident beside the new in a repetition. A power of two, so the queue is exactly
    // full halfway.
    const int memoryMessages = options.smoke ? 1024 : 1 << 20;
    const char* const memoryName = "NdvnQvDevTools/own log/deferred, memory per queued message";
    rows().push_back({memoryName, Group::Memory, {}, {}, {}});
    benchmark::RegisterBenchmark(memoryName, queuedMemory, memoryMessages)
        ->Iterations(1)
        ->Repetitions(1);

    const std::int64_t queued = options.queuedPerRun();
    registerLogRow("NdvnQvDevTools/process log/immediate", runLogRow<FetchedLog<true>>);
    registerLogRow("NdvnQvDevTools/own log/immediate", runLogRow<OwnLog<true>>);
    registerLogRow("NdvnQvDevTools/own log/immediate, narrow text",
                   runLogRow<OwnLog<true, Text::kNarrowLiteral>>);
    registerLogRow("NdvnQvDevTools/process log/deferred, caller", runLogRow<FetchedLog<false>>,
                   queued);
    registerLogRow("NdvnQvDevTools/own log/deferred, caller", runLogRow<OwnLog<false>>, queued);

    registerEndToEndRow("NdvnQvDevTools/own log/immediate", runEndToEndRow<OwnLog<true>>, queued);
    registerEndToEndRow("NdvnQvDevTools/own log/deferred", runEndToEndRow<OwnLog<false>>, queued);

    const char* const batchesName =
        "NdvnQvDevTools/own log/deferred, caller, destroyed every 16,384";
    rows().push_back({batchesName, Group::Log, {}, {}, {}});
    benchmark::RegisterBenchmark(batchesName, destroyedEvery, options.smoke ? 100 : 16'384)
        ->UseRealTime()
        ->Iterations(options.smoke ? 800 : 400'000);

    const int batch = options.smoke ? 100 : 10'000;
    const char* const finalName = "NdvnQvDevTools/own log/deferred, final write";
    rows().push_back({finalName, Group::Log, {}, {}, {}});
    benchmark::RegisterBenchmark(finalName, finalWrite, batch)->UseManualTime();
}

}  // namespace NdvnQvBench
