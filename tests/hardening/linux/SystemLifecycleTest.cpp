// The edges of a process's life that only Linux can stage: threads still logging when the
// process exits (on Windows the exit ends those threads wherever they are, locks held and
// all, before the DLLs are told of it; the library's teardown then takes no lock still held,
// but under wine the next wake on a spin lock of wine's own that such a thread held spins for
// ever), a fork while lines are buffered or queued, and a FIFO as the log file.
// Each case runs in a process of its own, bounded in time by the helper that starts it.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "support/FreshProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::messagesOf;
using NdvnQvTest::numbered;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using NdvnQvTest::text;
using NdvnQvTest::writerOrderFault;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;
using Messages = std::vector<std::string>;

TEST(Lifecycle, ThreadsStillLoggingAtExitLoseNothingAcceptedBeforeIt) {
    constexpr int kThreads = 8;
    constexpr int kRuns = 10;
    for (int run = 0; run < kRuns; ++run) {
        TempDir dir;
        const auto counts = dir / "counts.txt";
        inFreshProcess(dir, false, [&counts] {
            QVLog::getLogFile();
            // Leaked on purpose: the threads outlive main, and exit destroys no heap object.
            auto* done = new std::atomic<int>[kThreads]();
            for (int t = 0; t < kThreads; ++t) {
                std::thread([t, done] {
                    for (int i = 0;; ++i) {
                        QVLog::getLogFile()->addMessage(text(numbered("t", t, i)), false);
                        done[t].store(i + 1, std::memory_order_release);
                    }
                }).detach();
            }
            for (int t = 0; t < kThreads; ++t) {
                while (done[t].load(std::memory_order_acquire) < 500) {
                    std::this_thread::yield();
                }
            }
            std::ofstream out(counts);
            for (int t = 0; t < kThreads; ++t) {
                out << done[t].load(std::memory_order_acquire) << '\n';
            }
            out.close();
            std::exit(0);  // while the threads still log
        });
        const auto messages = messagesOf(readFile(dir / "NordvaneTovix.log"));
        ASSERT_TRUE(messages) << "run " << run << ": a line is not one whole record";
        ASSERT_EQ(writerOrderFault(*messages, "t", kThreads, NdvnQvTest::kAnyNumber), "")
            << "run " << run;
        // Each thread's messages are its first ones, in order: the last one it saw accepted
        // being there means every one before it is too.
        std::ifstream in(counts);
        for (int t = 0; t < kThreads; ++t) {
            int returned = 0;
            ASSERT_TRUE(in >> returned);
            EXPECT_NE(std::find(messages->begin(), messages->end(), numbered("t", t, returned - 1)),
                      messages->end())
                << "run " << run << ", thread " << t << ": an accepted message is missing";
        }
    }
}

// What a child forked with lines pending writes, for the process-wide log in one mode and a
// log of the process's own in the other.
TEST(Lifecycle, AForkedChildWritesOnlyItsOwnLines) {
    for (const bool processLogImmediate : {true, false}) {
        TempDir dir;
        inFreshProcess(dir, false, [processLogImmediate] {
            QVLog::setGlobalLog(new QVLog(L"process.log", processLogImmediate));
            auto own = std::make_unique<QVLog>(L"own.log", !processLogImmediate);
            for (int i = 0; i < 50; ++i) {
                QVLog::getLogFile()->addMessage(text("before " + std::to_string(i)), false);
                own->addMessage(text("before " + std::to_string(i)), false);
            }
            const pid_t child = ::fork();
            require(child >= 0, "fork");
            if (child == 0) {
                QVLog::getLogFile()->addMessage(L"from the child", false);
                own->addMessage(L"from the child", false);
                own.reset();
                std::exit(0);
            }
            int status = 0;
            require(::waitpid(child, &status, 0) == child, "wait");
            require(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child exits normally");
            QVLog::getLogFile()->addMessage(L"after the fork", false);
            own->addMessage(L"after the fork", false);
        });
        Messages before;
        for (int i = 0; i < 50; ++i) {
            before.push_back("before " + std::to_string(i));
        }
        for (const char* name : {"process.log", "own.log"}) {
            const auto messages = messagesOf(readFile(dir / name));
            ASSERT_TRUE(messages) << name;
            std::map<std::string, int> times;
            for (const auto& message : *messages) {
                ++times[message];
            }
            for (const auto& message : before) {
                EXPECT_EQ(times[message], 1) << name << ": " << message;
            }
            EXPECT_EQ(times["from the child"], 1) << name;
            EXPECT_EQ(times["after the fork"], 1) << name;
            EXPECT_EQ(messages->size(), before.size() + 2) << name;
            EXPECT_EQ(messages->back(), "after the fork") << name << " (the parent's own order)";
        }
    }
}

TEST(Lifecycle, AFifoWithoutReaderIsAFailedOpenAndWithOneEveryLineArrives) {
    TempDir dir;
    const auto fifo = dir / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.string().c_str(), 0600), 0);
    // The open must not wait for a reader: the child has 10 seconds.
    inFreshProcess(
        dir, false,
        [&fifo] {
            {
                QVLog unread(QVString(fifo.wstring().c_str()), true);
                unread.addMessage(L"nobody reads this", false);
            }
            const int reader = ::open(fifo.string().c_str(), O_RDONLY | O_NONBLOCK);
            require(reader >= 0, "a reader");
            {
                QVLog read(QVString(fifo.wstring().c_str()), true);
                read.addMessage(L"one", false);
                read.addMessage(L"two", false);
            }
            std::string received;
            char buffer[4096];
            for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
                received.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(reader);
            require(messagesOf(received) == Messages{"one", "two"}, "every line through the FIFO");
        },
        {10});
}

}  // namespace
