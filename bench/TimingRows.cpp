// The timers and the wall clock, each beside the raw clock call it wraps and beside the same
// reading written by hand.
#include <NdvnQvDevTools/QVTimer.h>
#include <NdvnQvDevTools/QVTimerMulti.h>
#include <NdvnQvDevTools/QVTimerScoped.h>
#include <NdvnQvDevTools/WallClock.h>

#include "BenchSupport.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace NdvnQvBench {

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Time::currentDateTimeString;
using Nordvane::Quorvel::Utility::Time::getTimeSinceEpochinMilliSec;
using Nordvane::Quorvel::Utility::Time::MilliSec;
using Nordvane::Quorvel::Utility::Time::QVTimer;
using Nordvane::Quorvel::Utility::Time::QVTimerMulti;
using Nordvane::Quorvel::Utility::Time::QVTimerScoped;
using SteadyClock = std::chrono::steady_clock;
using MicroSec = std::chrono::duration<double, std::micro>;
using MilliSecs = std::chrono::duration<double, std::milli>;

// --- raw clock calls ---------------------------------------------------------------------

void steadyClockNow(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SteadyClock::now());
    }
}

// One body serves two rows: the clock is an extra argument that registerTimingRow forwards to
// RegisterBenchmark, which passes it on after the state.
void clockGettime(benchmark::State& state, clockid_t clock) {
    for (auto _ : state) {
        timespec now{};
        ::clock_gettime(clock, &now);
        benchmark::DoNotOptimize(now);
    }
}

// --- stopwatch readings ------------------------------------------------------------------

void timerElapsed(benchmark::State& state) {
    QVTimer timer;
    timer.start();
    // Made after the timer is set up and started, so anything those steps allocate comes before
    // the count begins.
    const AllocationCount allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.getElapsedTimeInMicroSec());
    }
    allocations.report(state);
}

void byHandElapsed(benchmark::State& state) {
    // The by-hand rows and the raw calls count no allocations, so the summary finds no
    // allocs_per_msg for them and prints a dash in that column.
    const auto start = SteadyClock::now();
    for (auto _ : state) {
        // Each pass makes one clock read, a subtraction and a conversion to fractional
        // microseconds: 1500 ns becomes 1.5.
        benchmark::DoNotOptimize(MicroSec(SteadyClock::now() - start).count());
    }
}

void timerIncremental(benchmark::State& state) {
    QVTimer timer;
    timer.start();
    const AllocationCount allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timer.getIncrementalTimeInMicroSec());
    }
    allocations.report(state);
}

// A lap: the time since the last mark, and a new mark.
void byHandIncremental(benchmark::State& state) {
    auto lap = SteadyClock::now();
    for (auto _ : state) {
        const auto now = SteadyClock::now();
        benchmark::DoNotOptimize(MicroSec(now - lap).count());
        // The new mark is a second clock read, not a copy of now, so a pass costs two reads: with
        // a floor of 20 ns per read, the reads alone bring the row to about twice the floor.
        lap = SteadyClock::now();
    }
}

// Takes every character and keeps none, so the report is formatted but not stored.
class NullBuffer : public std::streambuf {
protected:
    // Must not return end-of-file, even when c is that value: the stream would go bad, and every
    // later insertion would return before formatting anything, leaving the loop to time almost
    // nothing.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // The full count tells the stream that the block was taken.
    std::streamsize xsputn(const char* /*unused*/, std::streamsize n) override { return n; }
};

void scopedTimer(benchmark::State& state) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    const QVString label("step");
    const AllocationCount allocations;
    for (auto _ : state) {
        // The closing brace destroys the timer, so each pass times both its construction and its
        // destruction. It is named because an unnamed temporary would already be gone at the end
        // of the statement.
        const QVTimerScoped timer(label, out, MilliSec);
    }
    allocations.report(state);
}

// Two clock reads and the stream's formatting of the value.
void byHandScopedReport(benchmark::State& state) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    const std::string label("step");
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const auto stop = SteadyClock::now();
        // The value is formatted as a default double in milliseconds: a gap of 250 ns prints as
        // "step: 0.00025 ms".
        out << label << ": " << MilliSecs(stop - start).count() << " ms" << '\n';
    }
}

void multiMark(benchmark::State& state) {
    QVTimerMulti timer;
    const QVString label;
    std::uint32_t marks = 0;
    const AllocationCount allocations;
    for (auto _ : state) {
        timer.mark(label);
        // Keeps the list bounded; the list keeps its capacity, so later marks never grow it.
        if ((++marks & 1023U) == 0) {
            // Runs once in 1024 marks, when the low ten bits of the counter are zero, so its cost
            // is spread thinly over the marks. byHandMark empties its vector at the same count,
            // which keeps the two rows comparable.
            timer.reset();
        }
    }
    allocations.report(state);
}

// Two clock reads and an append to a list.
void byHandMark(benchmark::State& state) {
    std::vector<std::pair<std::string, double>> marks;
    auto last = SteadyClock::now();
    for (auto _ : state) {
        const auto now = SteadyClock::now();
        marks.emplace_back(std::string(), MilliSecs(now - last).count());
        // Read after the append, so the time the append takes is left out of the next mark's
        // interval.
        last = SteadyClock::now();
        if (marks.size() == 1024) {
            marks.clear();
        }
    }
}

// --- wall clock --------------------------------------------------------------------------

void byHandTimeOfDay(benchmark::State& state) {
    for (auto _ : state) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        char text[100];
        // The buffer is filled afresh in each pass with eight characters and a terminator, such as
        // "23:04:09".
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                      local.tm_sec);
        benchmark::DoNotOptimize(text);
    }
}

void timeOfDay(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(currentDateTimeString());
    }
}

void byHandEpochMilliSec(benchmark::State& state) {
    for (auto _ : state) {
        // duration_cast drops the fraction instead of rounding: 1999 microseconds since the epoch
        // would give 1 millisecond.
        benchmark::DoNotOptimize(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
    }
}

void epochMilliSec(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(getTimeSinceEpochinMilliSec());
    }
}

// A row, the raw call it wraps and the same reading by hand (empty: none).
template <typename... Arguments>
void registerTimingRow(const std::string& name, const std::string& floor, const std::string& byHand,
                       Arguments&&... arguments) {
    // The row and the benchmark must carry the same name, because the summary looks up each row's
    // result by it. floor and byHand are names too, of rows whose times divide this one's; an
    // empty name, or a peer filtered out of the run, prints a dash. The summary lists rows in the
    // order they are added here.
    rows().push_back({name, Group::Timing, floor, byHand, {}});
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Arguments>(arguments)...);
}

}  // namespace

// The options change nothing here: no iteration count is set on these rows, so the benchmark
// library picks one for each.
void registerTimingRows(const Options& /*options*/) {
    // Each name that serves both as a row and as another row's peer is kept in one variable. A
    // peer name that differed by one character would match no result and print a dash without an
    // error.
    const std::string steady = "clock/steady_clock::now";
    const std::string monotonic = "clock/clock_gettime MONOTONIC";
    const std::string realtime = "clock/clock_gettime REALTIME";
    registerTimingRow(steady, "", "", steadyClockNow);
    registerTimingRow(monotonic, "", "", clockGettime, CLOCK_MONOTONIC);
    registerTimingRow(realtime, "", "", clockGettime, CLOCK_REALTIME);

    const std::string elapsedByHand = "by hand/elapsed reading";
    registerTimingRow(elapsedByHand, steady, "", byHandElapsed);
    // The by-hand row has the same floor as the timer's row, so both can be read against one clock
    // call. If the floor took 20 ns, the by-hand reading 22 and the timer 25, the timer's row
    // would show 1.25 × floor and 1.14 × by hand.
    registerTimingRow("QVTimer/getElapsedTimeInMicroSec, running", steady, elapsedByHand,
                      timerElapsed);
    const std::string lapByHand = "by hand/lap reading";
    registerTimingRow(lapByHand, steady, "", byHandIncremental);
    registerTimingRow("QVTimer/getIncrementalTimeInMicroSec, running", steady, lapByHand,
                      timerIncremental);
    const std::string reportByHand = "by hand/scoped report";
    registerTimingRow(reportByHand, steady, "", byHandScopedReport);
    registerTimingRow("QVTimerScoped/lifetime to a null stream", steady, reportByHand, scopedTimer);
    const std::string markByHand = "by hand/mark into a vector";
    registerTimingRow(markByHand, steady, "", byHandMark);
    registerTimingRow("QVTimerMulti/mark", steady, markByHand, multiMark);

    const std::string timeOfDayByHand = "by hand/time, localtime_r, snprintf";
    // From here on the floor is the realtime clock's row, since these readings give the time of
    // day or the time since the epoch, which the steady clock does not keep.
    registerTimingRow(timeOfDayByHand, realtime, "", byHandTimeOfDay);
    registerTimingRow("WallClock/currentDateTimeString", realtime, timeOfDayByHand, timeOfDay);
    const std::string epochByHand = "by hand/system_clock milliseconds";
    registerTimingRow(epochByHand, realtime, "", byHandEpochMilliSec);
    registerTimingRow("WallClock/getTimeSinceEpochinMilliSec", realtime, epochByHand,
                      epochMilliSec);
}

}  // namespace NdvnQvBench
