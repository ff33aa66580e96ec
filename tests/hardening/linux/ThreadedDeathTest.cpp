// What many threads logging at full speed to one immediate log leave when their process dies
// at once: of the records whose addMessage returned, at most the buffer's bound of bytes is
// missing from the file, whichever thread holds a write under way. The children count each
// thread's returned calls in memory they share with the test, which reads it after the death.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "logging/LogFileWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Logging::LogFileWriter;
using Nordvane::Quorvel::Utility::Log::QVLog;

constexpr int kMostThreads = 64;
// The most bytes of returned records found missing in the deaths of a case, to be shown.
std::size_t worstMissing = 0;

// What the child's threads tell the test, in memory both share.
struct Shared {
    std::atomic<int> started{0};
    std::atomic<std::uint32_t> threadIds[kMostThreads];
    std::atomic<std::int64_t> returned[kMostThreads];  // calls of each thread that returned
};

class SharedMemory {
public:
    SharedMemory()
        : memory_(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {
        if (memory_ != MAP_FAILED) {
            shared_ = new (memory_) Shared;
        }
    }
    ~SharedMemory() {
        if (memory_ != MAP_FAILED) {
            ::munmap(memory_, sizeof(Shared));
        }
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    Shared* get() const { return shared_; }

private:
    void* memory_;
    Shared* shared_ = nullptr;
};

std::string recordMessage(int thread, std::int64_t index) {
    char message[32];
    (void)std::snprintf(message, sizeof message, "t%02d r%07lld", thread,
                        static_cast<long long>(index));
    return message;
}

enum class Ending {
    kKilled,       // SIGKILL from the test at a moment of its choosing
    kAborted,      // one of the logging threads calls abort
    kKilledStuck,  // SIGKILL once every thread is stuck behind a FIFO nobody reads
};

// The child: `threads` threads log numbered records to `path` for ever (or one of them
// aborts, for kAborted); the process never ends by itself.
[[noreturn]] void logUntilTheEnd(const std::string& path, int threads, Ending ending,
                                 Shared* shared) {
    auto* log = new QVLog(NdvnQvTest::text(path), true);  // dies with the process
    std::vector<std::thread> running;
    running.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([=] {
            shared->threadIds[t].store(static_cast<std::uint32_t>(::syscall(SYS_gettid)));
            shared->started.fetch_add(1);
            for (std::int64_t i = 0;; ++i) {
                // Once every thread logs, so that the test's count of them is complete.
                if (ending == Ending::kAborted && t == 0 && i >= 4000 &&
                    shared->started.load() == threads) {
                    std::abort();
                }
                log->addMessage(NdvnQvTest::text(recordMessage(t, i)), false);
                shared->returned[t].store(i + 1);
            }
        });
    }
    for (std::thread& thread : running) {
        thread.join();
    }
    std::_Exit(4);  // never reached
}

// Ends the child as `ending` says; false if it did not end as it should.
bool endChild(pid_t child, Ending ending, Shared* shared, int threads) {
    int status = 0;
    while (shared->started.load() < threads) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            return false;  // ended before its threads all ran
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ending == Ending::kKilled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + std::rand() % 60));
        ::kill(child, SIGKILL);
    } else if (ending == Ending::kKilledStuck) {
        // Stuck once no thread's count moves for a while.
        std::int64_t before = -1;
        for (int quiet = 0; quiet < 30;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::int64_t now = 0;
            for (int t = 0; t < threads; ++t) {
                now += shared->returned[t].load();
            }
            quiet = now == before ? quiet + 1 : 0;
            before = now;
        }
        ::kill(child, SIGKILL);
    }
    if (::waitpid(child, &status, 0) != child) {
        return false;
    }
    const int expected = ending == Ending::kAborted ? SIGABRT : SIGKILL;
    return WIFSIGNALED(status) && WTERMSIG(status) == expected;
}

// Everything a FIFO's reader can read once its writer is gone.
std::string drain(int descriptor) {
    std::string text;
    char chunk[65536];
    while (true) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got > 0) {
            text.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

// What is wrong with the file a child of `threads` threads left; empty if nothing is. However
// the process ends, another thread may be inside a write then, which the system cuts short
// (or a FIFO took in part): a last line cut is no fault.
std::string fault(const std::string& written, int threads, const Shared& shared) {
    std::vector<std::int64_t> inFile(static_cast<std::size_t>(threads), 0);
    auto lines = NdvnQvTest::splitLines(written);
    if (!written.empty() && written.back() != '\n') {
        lines.pop_back();
    }
    for (const std::string& line : lines) {
        const auto record = NdvnQvTest::parseRecord(line);
        int thread = 0;
        long long index = 0;
        if (!record || std::sscanf(record->message.c_str(), "t%d r%lld", &thread, &index) != 2 ||
            thread < 0 || thread >= threads) {
            return "a line that is no record of the threads: " + line.substr(0, 120);
        }
        auto& next = inFile[static_cast<std::size_t>(thread)];
        if (index != next) {
            return "thread " + std::to_string(thread) + "'s record " + std::to_string(index) +
                   " where " + std::to_string(next) + " was due";
        }
        ++next;
    }
    std::size_t missing = 0;
    for (int t = 0; t < threads; ++t) {
        const std::int64_t returned = shared.returned[t].load();
        const std::int64_t kept = inFile[static_cast<std::size_t>(t)];
        if (returned > kept) {
            missing += static_cast<std::size_t>(returned - kept) *
                       NdvnQvTest::fewestRecordBytes(std::to_string(shared.threadIds[t].load()),
                                                     recordMessage(0, 0));
        }
    }
    // A write under way counts in the bound whole, so a write cut short by the kill (or
    // taken in part by a full FIFO) loses no more.
    const std::size_t bound = LogFileWriter::kHeldAtMost;
    worstMissing = std::max(worstMissing, missing);
    if (missing > bound) {
        return "at least " + std::to_string(missing) +
               " bytes of records whose addMessage returned are missing; at most " +
               std::to_string(bound) + " may be";
    }
    return {};
}

// One death of a child with `threads` threads; what went wrong, if anything.
std::string oneDeath(int threads, Ending ending) {
    const TempDir dir;
    const std::string path = (dir / "threads.log").string();
    int reader = -1;
    if (ending == Ending::kKilledStuck) {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            return "no FIFO";
        }
        // Open before the child, so that its log finds a reader; read only after the death.
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    const SharedMemory memory;
    Shared* shared = memory.get();
    if (shared == nullptr) {
        return "no shared memory";
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        logUntilTheEnd(path, threads, ending, shared);
    }
    if (child < 0) {
        return "no child";
    }
    const bool ended = endChild(child, ending, shared, threads);
    std::string written;
    if (reader >= 0) {
        written = drain(reader);
        ::close(reader);
    } else {
        written = NdvnQvTest::readFile(path);
    }
    if (!ended) {
        return "the child did not end as it should";
    }
    return fault(written, threads, *shared);
}

struct Case {
    const char* name;
    Ending ending;
    int threads;
    int deaths;
};

TEST(ThreadedDeath, AtMostTheHeldBytesOfReturnedRecordsAreMissingWhateverTheThreads) {
    const Case cases[] = {
        {"8 threads behind a FIFO nobody reads, killed", Ending::kKilledStuck, 8, 3},
        {"64 threads behind a FIFO nobody reads, killed", Ending::kKilledStuck, 64, 2},
        {"8 threads, killed", Ending::kKilled, 8, 10},
        {"64 threads, killed", Ending::kKilled, 64, 6},
        {"8 threads, one aborts", Ending::kAborted, 8, 6},
        {"64 threads, one aborts", Ending::kAborted, 64, 4},
    };
    for (const Case& c : cases) {
        worstMissing = 0;
        for (int death = 0; death < c.deaths; ++death) {
            SCOPED_TRACE(std::string(c.name) + ", death " + std::to_string(death));
            EXPECT_EQ(oneDeath(c.threads, c.ending), "");
        }
        std::printf("%s: at most %zu bytes of returned records missing in %d deaths\n", c.name,
                    worstMissing, c.deaths);
    }
}

}  // namespace
