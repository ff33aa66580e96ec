// Each timing operation beside the raw clock call it wraps, in one run; the summary at the
// end gives each operation's time as a multiple of its peer's.
#include <NdvnQvDevTools/QVTimer.h>
#include <NdvnQvDevTools/QVTimerMulti.h>
#include <NdvnQvDevTools/QVTimerScoped.h>
#include <NdvnQvDevTools/WallClock.h>

#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Time::currentDateTimeString;
using Nordvane::Quorvel::Utility::Time::getTimeSinceEpochinMilliSec;
using Nordvane::Quorvel::Utility::Time::MilliSec;
using Nordvane::Quorvel::Utility::Time::QVTimer;
using Nordvane::Quorvel::Utility::Time::QVTimerMulti;
using Nordvane::Quorvel::Utility::Time::QVTimerScoped;

// --- raw peers ---------------------------------------------------------------------------

void Raw_steady_clock_now(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize makes the compiler treat the reading as used; without it an unused result
        // could be dropped and the loop would time less than a clock read.
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    }
}
// BENCHMARK registers the function under its own name, and kPeers below refers to rows by that
// same text, so a renamed function needs its entries there renamed too.
BENCHMARK(Raw_steady_clock_now);

void Raw_clock_gettime_MONOTONIC(benchmark::State& state) {
    for (auto _ : state) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(Raw_clock_gettime_MONOTONIC);

// --- stopwatch readings ------------------------------------------------------------------

void QVTimer_elapsedReading(benchmark::State& state) {
    QVTimer timer;
    // Started once, before the loop, so the loop times readings of a running timer and not the
    // start itself.
    timer.start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.getElapsedTimeInMicroSec());
    }
}
BENCHMARK(QVTimer_elapsedReading);

void QVTimer_incrementalReading(benchmark::State& state) {
    QVTimer timer;
    timer.start();
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.getIncrementalTimeInMicroSec());
    }
}
BENCHMARK(QVTimer_incrementalReading);

// Takes every character and keeps none, so the report is formatted but not stored.
class NullBuffer : public std::streambuf {
protected:
    // No put area is set, so a character put singly comes here. not_eof gives back a value other
    // than end-of-file even when c is end-of-file; a failure result would set the stream's badbit,
    // and later insertions would then skip the formatting being measured.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Returning n reports the whole block as written; a smaller count would be taken as a failed
    // write.
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The same report written by hand: two clock reads and the stream's formatting of the value.
void ByHand_scopedReportToNullStream(benchmark::State& state) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    const std::string label("step");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto stop = std::chrono::steady_clock::now();
        // The two reads are back to back, so the value is tiny: a gap of 50 ns is 0.00005 ms and
        // prints as "step: 5e-05 ms". The newline character ends the line without the flush that
        // std::endl would add.
        out << label << ": " << std::chrono::duration<double, std::milli>(stop - start).count()
            << " ms" << '\n';
    }
}
BENCHMARK(ByHand_scopedReportToNullStream);

void QVTimerScoped_lifetimeToNullStream(benchmark::State& state) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    const QVString label("step");
    for (auto _ : state) {
        // Built and destroyed in each pass, so the time covers its whole life. The label and the
        // stream are made outside the loop and outlive it.
        QVTimerScoped timer(label, out, MilliSec);
    }
}
BENCHMARK(QVTimerScoped_lifetimeToNullStream);

// The same mark written by hand: two clock reads and an append to a list.
void ByHand_markIntoVector(benchmark::State& state) {
    std::vector<std::pair<std::string, double>> marks;
    auto last = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto now = std::chrono::steady_clock::now();
        marks.emplace_back(std::string(),
                           std::chrono::duration<double, std::milli>(now - last).count());
        // A second read, taken after the append, starts the next interval, so the append's own
        // time falls in no mark.
        last = std::chrono::steady_clock::now();
        if (marks.size() == 1024) {
            // clear keeps the capacity, so the vector grows only during the first 1024 marks.
            marks.clear();
        }
    }
}
BENCHMARK(ByHand_markIntoVector);

void QVTimerMulti_mark(benchmark::State& state) {
    QVTimerMulti timer;
    const QVString label;
    std::uint32_t marks = 0;
    for (auto _ : state) {
        timer.mark(label);
        // Keeps the list bounded; the list keeps its capacity, so later marks never grow it.
        if ((++marks & 1023U) == 0) {
            // 1023 is ten one bits, so the test holds at marks 1024, 2048 and so on, the same
            // bound as the by-hand list. The counter may wrap: 2^32 is a multiple of 1024, so the
            // spacing stays even.
            timer.reset();
        }
    }
}
BENCHMARK(QVTimerMulti_mark);

// --- wall clock --------------------------------------------------------------------------

void Raw_time_localtime_r_snprintf(benchmark::State& state) {
    for (auto _ : state) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char text[100];
        // Two digits for each field give eight characters and the terminator, such as "09:05:07".
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(Raw_time_localtime_r_snprintf);

void WallClock_currentDateTimeString(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(currentDateTimeString());
    }
}
BENCHMARK(WallClock_currentDateTimeString);

void Raw_clock_gettime_REALTIME(benchmark::State& state) {
    for (auto _ : state) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(Raw_clock_gettime_REALTIME);

void WallClock_getTimeSinceEpochinMilliSec(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getTimeSinceEpochinMilliSec());
    }
}
BENCHMARK(WallClock_getTimeSinceEpochinMilliSec);

// --- ratio summary -----------------------------------------------------------------------

// Each operation and the raw calls it is compared with.
const NdvnQvBench::Peers kPeers = {
    {"QVTimer_elapsedReading", {"Raw_steady_clock_now", "Raw_clock_gettime_MONOTONIC"}},
    {"QVTimer_incrementalReading", {"Raw_steady_clock_now", "Raw_clock_gettime_MONOTONIC"}},
    {"QVTimerScoped_lifetimeToNullStream",
     {"Raw_steady_clock_now", "ByHand_scopedReportToNullStream"}},
    {"QVTimerMulti_mark", {"Raw_steady_clock_now", "ByHand_markIntoVector"}},
    {"WallClock_currentDateTimeString", {"Raw_time_localtime_r_snprintf"}},
    {"WallClock_getTimeSinceEpochinMilliSec", {"Raw_clock_gettime_REALTIME"}},
};

}  // namespace

// The BENCHMARK registrations and kPeers are set up at namespace scope before main starts, so they
// are in place when the run begins.
int main(int argc, char** argv) { return NdvnQvBench::runWithRatios(argc, argv, kPeers); }
