// The console report of a run, followed by one table: each row's time per message (or per
// call) as a multiple of its peers' times in the same run, and the memory a queued message
// holds beside the line it becomes.
#pragma once

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NdvnQvBench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so a saved report holds plain text.
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the median stands for the row; its later report replaces
            // the single runs', and the slowest of those is kept beside it.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::pair<std::string, int> key{run.run_name.function_name,
                                                  static_cast<int>(run.threads)};
            if (run.run_type == Run::RT_Iteration) {
                const Result single = resultOf(run);
                double& worst = worst_[key];
                worst = std::max(worst, single.nanoseconds);
                results_[key] = single;
            } else if (median) {
                results_[key] = resultOf(run);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\n| Row | Threads | ns per message or call | slowest repetition | × spdlog sync "
            "| × floor | × by hand | Allocations per message |\n"
            "|---|--:|--:|--:|--:|--:|--:|--:|\n");
        for (const Row& row : rows()) {
            for (const int threads : threadCountsOf(row)) {
                if (row.group != Group::Memory) {
                    printTimeRow(row, threads);
                }
            }
        }
        bool headed = false;
        for (const Row& row : rows()) {
            if (row.group == Group::Memory && find(row.name, 1) != nullptr) {
                if (!headed) {
                    std::printf(
                        "\n| Row | Memory bytes per queued message | Line bytes | × line "
                        "| Allocations per message |\n|---|--:|--:|--:|--:|\n");
                    headed = true;
                }
                printMemoryRow(row);
            }
        }
        std::fflush(stdout);
    }

    // Whether a row failed its check (or any other way) in this run.
    bool failed() const { return failed_; }

private:
    struct Result {
        std::string error;
        double nanoseconds = 0.0;  // per message (or per call)
        std::map<std::string, double> counters;
        double counter(const std::string& name) const {
            const auto found = counters.find(name);
            return found == counters.end() ? -1.0 : found->second;
        }
    };

    Result resultOf(const Run& run) {
        Result result;
        if (run.error_occurred) {
            failed_ = true;
            result.error = run.error_message;
            return result;
        }
        for (const auto& [name, counter] : run.counters) {
            result.counters[name] = counter.value;
        }
        const double perIteration = result.counter("msgs_per_iter");
        result.nanoseconds = run.GetAdjustedRealTime() * 1e9 /
                             benchmark::GetTimeUnitMultiplier(run.time_unit) /
                             (perIteration > 0 ? perIteration : 1.0);
        return result;
    }

    const Result* find(const std::string& name, int threads) const {
        const auto found = results_.find({name, threads});
        return found == results_.end() ? nullptr : &found->second;
    }

    // "1.23" for the row's time over the peer's, "–" without the peer.
    std::string ratio(const Result& result, const std::string& peer, int threads) const {
        const Result* base = peer.empty() ? nullptr : find(peer, threads);
        if (base == nullptr || !base->error.empty() || base->nanoseconds <= 0.0) {
            return "–";
        }
        return fixed(result.nanoseconds / base->nanoseconds, "%.2f");
    }

    static std::string fixed(double value, const char* format) {
        if (value < 0.0) {
            return "–";
        }
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }

    // A log row's peer: its own if it names one, the usual otherwise.
    static std::string logPeer(const std::string& own, const char* usual) {
        return own.empty() ? usual : own;
    }

    // The thread counts a row is run on: those of a log row, or of one timed until its file
    // holds every record, which runs on more.
    static std::vector<int> threadCountsOf(const Row& row) {
        if (row.group != Group::Log) {
            return {1};
        }
        const std::string_view name(row.name);
        const std::string_view endToEnd(kEndToEnd);
        const bool untilWritten = name.size() >= endToEnd.size() &&
                                  name.substr(name.size() - endToEnd.size()) == endToEnd;
        return untilWritten ? kEndToEndThreadCounts : kThreadCounts;
    }

    void printTimeRow(const Row& row, int threads) const {
        const Result* result = find(row.name, threads);
        if (result == nullptr) {
            return;  // filtered out of this run
        }
        if (!result->error.empty()) {
            std::printf("| %s | %d | FAILED: %s | | | | | |\n", row.name.c_str(), threads,
                        result->error.c_str());
            return;
        }
        const bool log = row.group == Group::Log;
        const auto worst = worst_.find({row.name, threads});
        std::printf(
            "| %s | %d | %s | %s | %s | %s | %s | %s |\n", row.name.c_str(), threads,
            fixed(result->nanoseconds, "%.1f").c_str(),
            fixed(worst == worst_.end() ? -1.0 : worst->second, "%.1f").c_str(),
            ratio(*result, log ? logPeer(row.peer, kSpdlogRow) : "", threads).c_str(),
            ratio(*result, log ? logPeer(row.floor, kFloorRow) : row.floor, threads).c_str(),
            ratio(*result, row.byHand, threads).c_str(),
            fixed(result->counter("allocs_per_msg"), "%.1f").c_str());
    }

    void printMemoryRow(const Row& row) const {
        const Result* result = find(row.name, 1);
        if (!result->error.empty()) {
            std::printf("| %s | FAILED: %s | | | |\n", row.name.c_str(), result->error.c_str());
            return;
        }
        const double memory = result->counter("memory_B_per_msg");
        const double line = result->counter("line_B");
        std::printf("| %s | %s | %s | %s | %s |\n", row.name.c_str(), fixed(memory, "%.0f").c_str(),
                    fixed(line, "%.0f").c_str(), fixed(memory / line, "%.2f").c_str(),
                    fixed(result->counter("allocs_per_msg"), "%.1f").c_str());
    }

    std::map<std::pair<std::string, int>, Result> results_;
    std::map<std::pair<std::string, int>, double> worst_;  // ns of the slowest single run
    bool failed_ = false;
};

}  // namespace NdvnQvBench
