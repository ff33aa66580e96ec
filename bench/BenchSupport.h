// What every row of the benchmark shares: the message, the run's directory, the check of a
// logger's file, the count of the caller's allocations, and the list of rows for the table.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NdvnQvBench {

// The message every logger writes, and the line it becomes (with a five-digit thread id):
//   event="SimpleEvent", timestamp="2024-03-05T14:07:09.123456", threadId="12345",
//   message="Disk cache ready 12345"
inline constexpr const char* kMessage = "Disk cache ready 12345";
inline constexpr const wchar_t* kWideMessage = L"Disk cache ready 12345";
inline constexpr std::size_t kLineBytes = 112;

// The rows every log row is compared with, on the same number of threads.
inline constexpr const char* kSpdlogRow = "spdlog/sync";
inline constexpr const char* kFloorRow = "floor/clock, stamp, mutex, fwrite";

// Rows timed until the file holds every record carry this behind their subject's name, and
// are compared with the same rows of spdlog's sync logger and the floor.
inline constexpr const char* kEndToEnd = ", end to end";

// Set from the command line before the rows are registered.
struct Options {
    bool smoke = false;  // a few messages per row: proves the rows run and check, times nothing

    // The messages a queueing row (deferred, asynchronous) takes in one run, over all its
    // threads: a fixed count, as its queue only grows until the run ends.
    std::int64_t queuedPerRun() const { return smoke ? 800 : 400'000; }
};

// A file in the run's temporary directory, which is removed at exit.
std::filesystem::path runFile(const std::string& name);

// The part of a logger's file that one run wrote: from `offset` to the end.
struct WrittenFile {
    std::filesystem::path path;
    std::uintmax_t offset = 0;
    bool keep = false;  // the logger still holds it: leave it after the check
};

// Every message of the run must be in the file as one whole line of the same kind (the same
// fields, the same message), and nothing else; otherwise the row fails, so that no row is
// fast by dropping or tearing lines. The file is removed after the check unless kept.
void checkFile(benchmark::State& state, const WrittenFile& file, std::int64_t messages);

// Every message of a run: each thread runs the same number of iterations.
inline std::int64_t messagesOfRun(const benchmark::State& state) {
    return static_cast<std::int64_t>(state.max_iterations) * state.threads();
}

// Allocations made through operator new on the calling thread since it started.
std::uint64_t allocationsOnThisThread() noexcept;

// Counts the allocations the calling thread makes from construction to report(); the row's
// figure is the sum over its threads divided by all its messages.
class AllocationCount {
public:
    AllocationCount() : start_(allocationsOnThisThread()) {}
    void report(benchmark::State& state, double messagesPerIteration = 1.0) const {
        const auto made = static_cast<double>(allocationsOnThisThread() - start_);
        state.counters["allocs_per_msg"] =
            benchmark::Counter(made / messagesPerIteration, benchmark::Counter::kAvgIterations);
    }

private:
    std::uint64_t start_;
};

// --- the rows and what the table compares them with ----------------------------------------

enum class Group {
    Log,     // ns per message, beside spdlog's sync logger and the floor with the same threads
    Timing,  // ns per call, beside the raw clock call and the same reading written by hand
    Memory,  // bytes and allocations, no time
};

struct Row {
    std::string name;  // the benchmark's name, without the arguments it adds
    Group group = Group::Log;
    std::string floor;   // Timing: the raw call; Log: the floor row if not kFloorRow
    std::string byHand;  // Timing: the same reading written by hand
    std::string peer;    // Log: spdlog's row if not kSpdlogRow
};

// The rows in the order registered; the table follows it.
std::vector<Row>& rows();

// The thread counts of a row on one log.
inline const std::vector<int> kThreadCounts = {1, 4, 8};

// Registers a log row run on 1, 4 and 8 threads (wall time over all messages), or with a fixed
// number of messages in all when `messages` is set (a queue that only grows).
template <typename Function>
void registerLogRow(const std::string& name, Function function, std::int64_t messages = 0) {
    rows().push_back({name, Group::Log, {}, {}, {}});
    for (const int threads : kThreadCounts) {
        auto* bench = benchmark::RegisterBenchmark(name.c_str(), function);
        bench->Threads(threads)->UseRealTime();
        if (messages > 0) {
            bench->Iterations(messages / threads);
        }
    }
}

// The thread counts of a row timed until its file holds every record: also more threads than
// most machines have cores, where a thread that holds the log's lock may be preempted.
inline const std::vector<int> kEndToEndThreadCounts = {1, 4, 8, 32};

// Registers a row timed until its file holds every record, run on each of
// kEndToEndThreadCounts threads that share `messages` in all; compared with the rows of the
// same kind of spdlog's sync logger and of the floor.
template <typename Function>
void registerEndToEndRow(const std::string& name, Function function, std::int64_t messages) {
    rows().push_back({name + kEndToEnd,
                      Group::Log,
                      std::string(kFloorRow) + kEndToEnd,
                      {},
                      std::string(kSpdlogRow) + kEndToEnd});
    for (const int threads : kEndToEndThreadCounts) {
        benchmark::RegisterBenchmark(rows().back().name.c_str(), function, messages)
            ->Threads(threads)
            ->Iterations(1)
            ->UseManualTime();
    }
}

// The rows of each part of the program.
void registerQVLogRows(const Options& options);
void registerFloorRows(const Options& options);
void registerTimingRows(const Options& options);
void registerSpdlogRows(const Options& options);
void registerBoostLogRows(const Options& options);
void registerGlogRows(const Options& options);

// Runs one log row: `Subject` is made on the first thread before the timed loop, takes
// log() from every thread, and is finished (flushed, closed) after the loop, when its file
// is checked. A subject's ThreadScope, made on each thread, holds what a thread needs.
template <typename Subject>
void runLogRow(benchmark::State& state) {
    static std::unique_ptr<Subject> subject;  // shared by the row's threads
    if (state.thread_index() == 0) {
        subject = std::make_unique<Subject>();
    }
    {
        [[maybe_unused]] const typename Subject::ThreadScope scope;
        const AllocationCount allocations;
        for (auto _ : state) {
            subject->log();
        }
        allocations.report(state);
    }
    if (state.thread_index() == 0) {
        const WrittenFile written = subject->finish();
        subject.reset();
        checkFile(state, written, messagesOfRun(state));
    }
}

// Holds each of a row's threads until all of them have arrived; ready again at once.
class Rendezvous {
public:
    void arriveAndWait(int parties) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t generation = generation_;
        if (++arrived_ == parties) {
            arrived_ = 0;
            ++generation_;
            lock.unlock();
            allArrived_.notify_all();
            return;
        }
        allArrived_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable allArrived_;
    int arrived_ = 0;
    std::uint64_t generation_ = 0;
};

// Runs one row until its file holds every record: the row's threads share `messages`, and
// the time runs from before the first message to after the subject is finished (closed,
// destroyed, its queue written out), the same for every thread. Each thread's one iteration
// is the whole run, so the messages of an iteration are each thread's share: Google
// Benchmark divides the time by the threads' iterations, so that the figure is the time
// over all the messages.
//
// A subject's first run in the process goes once untimed before it: on a virtual machine
// that lends its memory lazily (the kernel sets up its pages at their first use, and hands
// pages freed for a while back to the host), the first run to touch some hundred MiB pays for
// that, up to 1 µs a message for a deferred row, while every later run reuses what the
// kernel has set up; the untimed run makes every repetition a later one.
template <typename Subject>
void runEndToEndRow(benchmark::State& state, std::int64_t messages) {
    static std::unique_ptr<Subject> subject;  // shared by the row's threads
    static Rendezvous rendezvous;
    static std::chrono::steady_clock::time_point start;
    static std::chrono::steady_clock::time_point end;
    static WrittenFile written;
    static std::atomic<bool> warm{false};  // set by the first thread once all have read it
    const int threads = state.threads();
    const std::int64_t share = messages / threads;
    const auto run = [&] {
        if (state.thread_index() == 0) {
            subject = std::make_unique<Subject>();
        }
        [[maybe_unused]] const typename Subject::ThreadScope scope;
        rendezvous.arriveAndWait(threads);
        if (state.thread_index() == 0) {
            start = std::chrono::steady_clock::now();
        }
        rendezvous.arriveAndWait(threads);
        for (std::int64_t i = 0; i < share; ++i) {
            subject->log();
        }
        rendezvous.arriveAndWait(threads);
        if (state.thread_index() == 0) {
            written = subject->finish();
            end = std::chrono::steady_clock::now();
        }
        rendezvous.arriveAndWait(threads);
    };
    if (!warm.load()) {
        run();
        if (state.thread_index() == 0) {
            checkFile(state, written, share * threads);
            subject.reset();
            warm.store(true);
        }
    }
    for (auto _ : state) {
        run();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["msgs_per_iter"] =
        benchmark::Counter(static_cast<double>(share), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        subject.reset();
        checkFile(state, written, share * threads);
    }
}

// For subjects that need nothing per thread.
struct NoThreadScope {};

}  // namespace NdvnQvBench
