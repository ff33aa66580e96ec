// Keeps threads writing numbered messages into one immediate log until told to stop, for the
// check that rotates the log under them with logrotate.
//
//   ndvnqv_rotation_writer LOG THREADS STOP-FILE COUNTS-FILE [full]
//
// Each thread adds "t<thread> m<index> <padding>" from index 0 on, a few thousand a second
// (with "full", bursts of 150 as fast as it can, a millisecond apart: some 150,000 a second,
// which the check's disk can hold), until STOP-FILE exists; then the log is closed and
// COUNTS-FILE gets, per thread, a line "<thread> <messages added>".
#include <NdvnQvDevTools/QVLog.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    using Nordvane::Quorvel::Common::QVString;
    using Nordvane::Quorvel::Utility::Log::QVLog;
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "full")) {
        std::cerr << "usage: ndvnqv_rotation_writer LOG THREADS STOP-FILE COUNTS-FILE [full]\n";
        return 2;
    }
    const bool full = argc == 6;
    const int threads = std::stoi(argv[2]);
    const std::filesystem::path stop = argv[3];
    std::vector<int> added(static_cast<std::size_t>(threads), 0);
    {
        QVLog log(QVString(argv[1]), true);
        std::vector<std::thread> writers;
        writers.reserve(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&log, &added, &stop, full, t] {
                const std::string padding(60, '.');
                int i = 0;
                for (; i % 64 != 0 || !std::filesystem::exists(stop); ++i) {
                    const std::string text =
                        "t" + std::to_string(t) + " m" + std::to_string(i) + " " + padding;
                    log.addMessage(QVString(text.c_str()), false);
                    if (full ? i % 150 == 149 : i % 16 == 15) {
                        // A steady load rather than a burst, so the rotations fall among writes.
                        std::this_thread::sleep_for(std::chrono::microseconds(full ? 1000 : 500));
                    }
                }
                added[static_cast<std::size_t>(t)] = i;
            });
        }
        for (auto& writer : writers) {
            writer.join();
        }
    }
    std::ofstream counts(argv[4]);
    for (int t = 0; t < threads; ++t) {
        counts << t << ' ' << added[static_cast<std::size_t>(t)] << '\n';
    }
    return counts ? 0 : 1;
}
