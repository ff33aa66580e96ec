// One run of a program that logs from several threads, for the check that ships its log from
// an edge to a collector and PostgreSQL while faults are made.
//
//   ndvnqv_fleet_writer LOG RUN THREADS RECORDS RATE OPEN-PAUSE SLOW-PAUSES PAUSE
//
// Opens LOG as an immediate log (emptying it), sleeps OPEN-PAUSE seconds, then THREADS
// threads add RECORDS messages in all, thread t the messages "r<RUN> t<t> m<i> ..." with i
// from 0, at RATE messages a second in all (0: as fast as they can). Then, when SLOW-PAUSES
// is not 0, one more writer, numbered THREADS, adds its messages one at a time, a millisecond
// apart, and each time the file grows (the log's buffer was written) sleeps PAUSE seconds
// (longer than the shipper's multi-line timeout), until it has slept SLOW-PAUSES times; it
// prints how many messages it added. The messages differ in length, some hold line feeds
// and quotes, so that no two runs put their records at the same offsets.
#include <NdvnQvDevTools/QVLog.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

std::string messageText(int run, int writer, int index) {
    std::string text =
        "r" + std::to_string(run) + " t" + std::to_string(writer) + " m" + std::to_string(index);
    text += ' ';
    text.append(static_cast<std::size_t>((index * 7 + writer * 13) % 61), '.');
    if (index % 5 == 3) {
        text += "\n  a second line with \"quotes\" and a tab\t";
    }
    return text;
}

std::uintmax_t fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::cerr << "usage: ndvnqv_fleet_writer LOG RUN THREADS RECORDS RATE OPEN-PAUSE "
                     "SLOW-PAUSES PAUSE\n";
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int run = std::stoi(argv[2]);
    const int threads = std::stoi(argv[3]);
    const int records = std::stoi(argv[4]);
    const double rate = std::stod(argv[5]);
    const std::chrono::duration<double> openPause(std::stod(argv[6]));
    const int slowPauses = std::stoi(argv[7]);
    const std::chrono::duration<double> pause(std::stod(argv[8]));
    if (threads < 1 || records < 0 || rate < 0) {
        std::cerr << "ndvnqv_fleet_writer: THREADS must be positive, RECORDS and RATE not "
                     "negative\n";
        return 2;
    }

    QVLog log(QVString(argv[1]), true);
    std::this_thread::sleep_for(openPause);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> writers;
    writers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            const int count = records / threads + (t < records % threads ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                if (rate > 0) {
                    // Message i of this thread is due when i * threads messages of all
                    // threads are.
                    const std::chrono::duration<double> due(static_cast<double>(i) * threads /
                                                            rate);
                    std::this_thread::sleep_until(
                        start +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
                }
                log.addMessage(QVString(messageText(run, t, i).c_str()), false);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }

    int slow = 0;
    for (int paused = 0; paused < slowPauses; ++slow) {
        const std::uintmax_t before = fileSize(path);
        log.addMessage(QVString(messageText(run, threads, slow).c_str()), false);
        if (fileSize(path) != before) {
            std::this_thread::sleep_for(pause);
            ++paused;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::cout << slow << '\n';
    return 0;
}
