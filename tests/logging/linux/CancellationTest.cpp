// A thread cancelled while it only logs: it is cancelled as a loop of the system's writes is,
// at the end of a call whose record is handed over, and leaves the log whole for others.
#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/QVLog.h>

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

struct Loop {
    QVLog* log = nullptr;
    std::atomic<long> started{0};  // calls begun; the last one saw the cancellation
};

void* logForEver(void* argument) {
    auto* loop = static_cast<Loop*>(argument);
    for (long i = 0;; ++i) {
        const std::string text = "loop " + std::to_string(i);
        loop->started.store(i + 1);
        loop->log->addMessage(QVString(text.c_str()), false);
    }
}

// Joins `thread` if it ends within `seconds`; true with what it returned in `result`.
bool joinedWithin(pthread_t thread, int seconds, void*& result) {
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
    return ::pthread_timedjoin_np(thread, &result, &deadline) == 0;
}

// Both modes: an immediate log's records are made before its lock, a deferred log's queued.
TEST(Cancellation, AThreadThatOnlyLogsIsCancelledAndEveryCallItBeganIsWritten) {
    for (const bool immediate : {true, false}) {
        SCOPED_TRACE(immediate ? "immediate" : "deferred");
        const NdvnQvTest::TempDir dir;
        const auto file = dir / "cancelled.log";
        NdvnQvTest::inChildProcess(dir, [&file, immediate] {
            long began = 0;
            {
                QVLog log(QVString(file.wstring().c_str()), immediate);
                Loop loop;
                loop.log = &log;
                pthread_t thread{};
                NdvnQvTest::require(::pthread_create(&thread, nullptr, &logForEver, &loop) == 0,
                                    "the logging thread starts");
                while (loop.started.load() < 2000) {
                    std::this_thread::yield();
                }
                NdvnQvTest::require(::pthread_cancel(thread) == 0, "the cancellation is asked");
                void* result = nullptr;
                NdvnQvTest::require(joinedWithin(thread, 20, result),
                                    "the cancelled thread ends within 20 s");
                NdvnQvTest::require(result == PTHREAD_CANCELED, "the thread ended cancelled");
                began = loop.started.load();
                // Every lock the cancelled thread took is free again.
                std::thread([&log] {
                    for (int i = 0; i < 1000; ++i) {
                        log.addMessage(QVString(("after " + std::to_string(i)).c_str()), false);
                    }
                }).join();
            }
            const auto messages = NdvnQvTest::messagesOf(NdvnQvTest::readFile(file));
            NdvnQvTest::require(messages.has_value(), "every line is a whole record");
            NdvnQvTest::require(messages->size() == static_cast<std::size_t>(began) + 1000,
                                "the file holds every call begun, and the 1,000 after");
            for (long i = 0; i < began; ++i) {
                NdvnQvTest::require(
                    (*messages)[static_cast<std::size_t>(i)] == "loop " + std::to_string(i),
                    "the loop's records in order");
            }
            NdvnQvTest::require(messages->back() == "after 999", "the last record is the last");
        });
    }
}

}  // namespace
