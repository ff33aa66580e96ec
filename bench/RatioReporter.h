// The console report of a benchmark run, followed by each operation's time as a multiple of
// the time of each peer it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NdvnQvBench {

// Each operation and the peers it is compared with, by benchmark name.
using Peers = std::vector<std::pair<std::string, std::vector<std::string>>>;

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so a saved report holds plain text.
    explicit RatioReporter(Peers peers)
        : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular),
          peers_(std::move(peers)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                Sum& sum = nanoseconds_[run.benchmark_name()];
                sum.total += run.GetAdjustedRealTime();
                ++sum.count;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-38s %-32s %8s %8s %7s\n", "Operation", "Peer", "op ns", "peer ns",
                    "ratio");
        for (const auto& [operation, peers] : peers_) {
            for (const std::string& peer : peers) {
                const auto op = nanoseconds_.find(operation);
                const auto base = nanoseconds_.find(peer);
                if (op == nanoseconds_.end() || base == nanoseconds_.end()) {
                    continue;  // filtered out of this run
                }
                const double opNs = op->second.mean();
                const double peerNs = base->second.mean();
                std::printf("%-38s %-32s %8.1f %8.1f %6.2fx\n", operation.c_str(), peer.c_str(),
                            opNs, peerNs, opNs / peerNs);
            }
        }
        std::fflush(stdout);
    }

private:
    struct Sum {
        double total = 0.0;
        int count = 0;
        double mean() const { return total / count; }
    };
    Peers peers_;
    std::map<std::string, Sum> nanoseconds_;
};

// Runs the benchmarks named on the command line and prints the ratios after them.
inline int runWithRatios(int argc, char** argv, const Peers& peers) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter(peers);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace NdvnQvBench
