// Many threads on one log: every line whole, none lost, none twice, each thread's messages
// in the order it added them. Fixed counts, so the run is bounded.
#include <NdvnQvDevTools/QVLog.h>

#include "support/FreshProcess.h"
#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

constexpr int kThreads = 16;
constexpr int kPerThread = 20000;

// Starts `threads` threads that each add `perThread` numbered messages to the log that
// `logOf()` gives them, and waits for them all.
template <typename LogOf>
void logFromThreads(LogOf logOf, int threads, int perThread) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([logOf, t, perThread] {
            QVLog* log = logOf();
            for (int i = 0; i < perThread; ++i) {
                log->addMessage(QVString(NdvnQvTest::numbered("t", t, i).c_str()), false);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

// Each thread's messages appear exactly once each, in the order it added them, after
// `skip` leading messages.
void expectAllInThreadOrder(const std::string& fileText, std::size_t skip) {
    const auto messages = NdvnQvTest::messagesOf(fileText);
    ASSERT_TRUE(messages) << "a line is not one whole record";
    ASSERT_GE(messages->size(), skip);
    const std::vector<std::string> logged(messages->begin() + static_cast<std::ptrdiff_t>(skip),
                                          messages->end());
    EXPECT_EQ(NdvnQvTest::writerOrderFault(logged, "t", kThreads, kPerThread), "");
}

TEST(Stress, SixteenThreadsOnOneImmediateAndOneDeferredLog) {
    for (const bool immediate : {true, false}) {
        NdvnQvTest::TempDir dir;
        const auto file = dir / "threads.log";
        {
            QVLog log(QVString(file.wstring().c_str()), immediate);
            logFromThreads([&log] { return &log; }, kThreads, kPerThread);
        }
        expectAllInThreadOrder(NdvnQvTest::readFile(file), 0);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(Stress, SixteenThreadsFetchTheProcessLogOnFirstUse) {
    NdvnQvTest::TempDir dir;
    NdvnQvTest::inFreshProcess(dir, true, [] {
        logFromThreads([] { return QVLog::getLogFile(); }, kThreads, kPerThread);
    });
    const std::string text = NdvnQvTest::readFile(dir / "NordvaneTovix.log");
    const auto messages = NdvnQvTest::messagesOf(text);
    ASSERT_TRUE(messages && messages->size() >= 3);
    EXPECT_EQ((*messages)[0], "==========Logging System Initialized==========");
    EXPECT_EQ((*messages)[2], "\t*Running on 64 Bit Version");
    expectAllInThreadOrder(text, 3);
}

TEST(Stress, ThirtyTwoThreadsOfMixedLengthsTakeTurnsOnTwoProcessors) {
    // More threads than processors, so that a thread is preempted wherever it is, the one
    // appending others' records included; lengths that take the record's short way, the
    // event's, and a record longer than the buffer, in among each other.
    constexpr int kCrowd = 32;
    constexpr int kPerCrowdThread = 3000;
    const auto padding = [](int i) {
        return i % 997 == 5 ? std::size_t{9000} : i % 7 == 3 ? std::size_t{700} : std::size_t{0};
    };
    NdvnQvTest::TempDir dir;
    // The child runs in `dir`.
    NdvnQvTest::inFreshProcess(dir, false, [&] {
        if (!NdvnQvTest::runOnFirstProcessors(2)) {
            std::fputs("the processors could not be limited\n", stderr);
        }
        QVLog log(QVString(L"crowd.log"), true);
        std::vector<std::thread> workers;
        workers.reserve(kCrowd);
        for (int t = 0; t < kCrowd; ++t) {
            workers.emplace_back([&log, &padding, t] {
                for (int i = 0; i < kPerCrowdThread; ++i) {
                    const std::string text =
                        NdvnQvTest::numbered("t", t, i) + "|" + std::string(padding(i), 'p');
                    log.addMessage(QVString(text.c_str()), false);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
    });
    const auto messages = NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "crowd.log"));
    ASSERT_TRUE(messages) << "a line is not one whole record";
    std::vector<std::string> numbered;
    numbered.reserve(messages->size());
    for (const std::string& message : *messages) {
        const std::size_t bar = message.find('|');
        ASSERT_NE(bar, std::string::npos) << message.substr(0, 80);
        const int index = std::stoi(message.substr(message.find(" m") + 2, bar));
        ASSERT_EQ(message.size() - bar - 1, padding(index)) << message.substr(0, 80);
        numbered.push_back(message.substr(0, bar));
    }
    EXPECT_EQ(NdvnQvTest::writerOrderFault(numbered, "t", kCrowd, kPerCrowdThread), "");
}

}  // namespace
