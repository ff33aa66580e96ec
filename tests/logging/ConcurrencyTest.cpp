// Many threads on one log: every line whole, none lost, none twice, each thread's in order.
#include <NdvnQvDevTools/QVLog.h>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

// Returns only after every worker has been joined, so the caller may destroy the log straight
// away.
void logFromThreads(QVLog& log, int threads, int perThread) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the workers run.
        workers.emplace_back([&log, t, perThread] {
            for (int i = 0; i < perThread; ++i) {
                const std::string text = "t" + std::to_string(t) + " m" + std::to_string(i);
                log.addMessage(QVString(text.c_str()), false);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

// Each thread's messages appear exactly once each, in the order it added them.
void expectAllInThreadOrder(const std::string& fileText, int threads, int perThread) {
    const auto messages = NdvnQvTest::messagesOf(fileText);
    ASSERT_TRUE(messages) << "a line is not one whole record";
    // The count catches what the order check below cannot: if only "t3 m1999" were lost, no index
    // would be out of step, but 15,999 messages would remain instead of 16,000.
    ASSERT_EQ(messages->size(), static_cast<std::size_t>(threads * perThread));
    std::map<int, int> next;
    for (const std::string& message : *messages) {
        int thread = -1;
        int index = -1;
        ASSERT_EQ(std::sscanf(message.c_str(), "t%d m%d", &thread, &index), 2) << message;
        // A thread's entry starts at 0, so its first message must be m0. After m4 the entry is 5:
        // a lost m5 shows up as 6, a repeated m4 as 4.
        ASSERT_EQ(index, next[thread]) << "thread " << thread;
        ++next[thread];
    }
}

TEST(Concurrency, ImmediateAndDeferredLogsKeepEveryMessageOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    for (const bool immediate : {true, false}) {
        NdvnQvTest::TempDir dir;
        const auto file = dir / "threads.log";
        {
            // The inner scope destroys the log before the file is read, since a deferred log
            // writes nothing until then.
            QVLog log(QVString(file.wstring().c_str()), immediate);
            logFromThreads(log, kThreads, kPerThread);
        }
        expectAllInThreadOrder(NdvnQvTest::readFile(file), kThreads, kPerThread);
    }
}

}  // namespace
