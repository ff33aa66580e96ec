// The edges of a process's life: the process-wide log replaced under load, and a replaced
// log used on (threads still logging at exit, a fork and a FIFO are in
// linux/SystemLifecycleTest.cpp). Each case runs in a process of its own, bounded in time by
// the helper that starts it.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "support/FreshProcess.h"
#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;
using Messages = std::vector<std::string>;

// Every file's messages, in file order, or a failure if a line is not one whole record.
Messages messagesOfFiles(const TempDir& dir, const std::string& prefix) {
    Messages all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().u8string().rfind(prefix, 0) != 0) {
            continue;
        }
        const auto messages = messagesOf(readFile(entry.path()));
        EXPECT_TRUE(messages) << entry.path() << ": a line is not one whole record";
        if (messages) {
            all.insert(all.end(), messages->begin(), messages->end());
        }
    }
    return all;
}

TEST(Lifecycle, ReplacingTheProcessLogUnderLoadLosesAndDoublesNothing) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 20000;
    constexpr int kReplacements = 200;
    TempDir dir;
    inFreshProcess(dir, false, [] {
        QVLog::setGlobalLog(new QVLog(L"log-first.log", true));
        std::vector<std::thread> workers;
        workers.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < kPerThread; ++i) {
                    QVLog::getLogFile()->addMessage(text(numbered("t", t, i)), false);
                }
            });
        }
        for (int k = 0; k < kReplacements; ++k) {
            const std::string name = "log-" + std::to_string(k) + ".log";
            QVLog::setGlobalLog(new QVLog(text(name), k % 2 == 0));
        }
        for (auto& worker : workers) {
            worker.join();
        }
    });
    Messages all = messagesOfFiles(dir, "log-");
    // Each thread's messages are in its own order within one file; across files only the
    // set counts, so compare sorted.
    Messages expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            expected.push_back(numbered("t", t, i));
        }
    }
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all.size(), expected.size());
    EXPECT_TRUE(all == expected) << "a message is lost or written twice";
}

TEST(Lifecycle, ReplacedLogIsCompleteAtOnceAndPassesLaterMessagesOn) {
    TempDir dir;
    inFreshProcess(dir, false, [] {
        QVLog::setGlobalLog(new QVLog(L"old.log", false));
        QVLog* old = QVLog::getLogFile();
        old->addMessage(L"queued in the old log", false);
        QVLog::setGlobalLog(new QVLog(L"new.log", true));
        require(messagesOf(readFile("old.log")) == Messages{"queued in the old log"},
                "the old file is complete when setGlobalLog returns");
        old->addMessage(L"late, through the old pointer", false);
        QVLog::getLogFile()->addMessage(L"through the new log", false);
    });
    EXPECT_EQ(messagesOf(readFile(dir / "old.log")), Messages{"queued in the old log"});
    EXPECT_EQ(messagesOf(readFile(dir / "new.log")),
              (Messages{"late, through the old pointer", "through the new log"}));
}

}  // namespace
