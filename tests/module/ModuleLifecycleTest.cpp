// Loading and unloading the shared library: nothing happens at load; the process-wide log
// is torn down, and a deferred one written, at unload.
#include "support/ChildProcess.h"
#include "support/Sanitizers.h"
#include "support/System.h"
#include "support/TestFiles.h"
#include "support/ThreadMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using NdvnQvTest::LoadedLibrary;
using NdvnQvTest::TempDir;

struct ModuleLifecycle : ::testing::Test {
    TempDir dir;
    std::filesystem::path previous = std::filesystem::current_path();
    void SetUp() override { std::filesystem::current_path(dir.path()); }
    void TearDown() override { std::filesystem::current_path(previous); }
};

TEST_F(ModuleLifecycle, LoadAndUnloadWithNoCallCreatesNoFile) {
    LoadedLibrary library(NDVNQV_DEVTOOLS_LIBRARY);
    ASSERT_TRUE(library.loaded()) << library.error();
    // A thread that starts and ends while the library is loaded: where the system still
    // tells the library of it, nothing comes of that.
    std::thread([] {}).join();
    ASSERT_TRUE(library.unload());
    EXPECT_FALSE(LoadedLibrary::isLoaded(NDVNQV_DEVTOOLS_LIBRARY)) << "the library stays loaded";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ModuleLifecycle, UnloadWritesThePendingMessagesOfAnInstalledDeferredLog) {
    const auto file = dir / "deferred.log";
    LoadedLibrary probe(NDVNQV_MODULE_PROBE);
    ASSERT_TRUE(probe.loaded()) << probe.error();
    using Install = void (*)(const char*);
    auto install = reinterpret_cast<Install>(probe.symbol("probeInstallDeferredLog"));
    ASSERT_NE(install, nullptr);
    install(file.u8string().c_str());
    EXPECT_EQ(NdvnQvTest::readFile(file), "") << "deferred: nothing written before unload";

    ASSERT_TRUE(probe.unload());
    EXPECT_FALSE(LoadedLibrary::isLoaded(NDVNQV_DEVTOOLS_LIBRARY)) << "the library stays loaded";
    EXPECT_EQ(NdvnQvTest::messagesOf(NdvnQvTest::readFile(file)),
              (std::vector<std::string>{"pending one", "pending two"}));
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "NordvaneTovix.log"));
}

// Threads that logged, so the library keeps memory for each, and that end only after the
// library is gone: their ends must not call into it, and its memory went with it.
TEST_F(ModuleLifecycle, ThreadsThatLoggedEndSafelyAfterTheUnload) {
    NdvnQvTest::inChildProcess(dir, [] {
        LoadedLibrary probe(NDVNQV_MODULE_PROBE);
        NdvnQvTest::require(probe.loaded(), "the probe loads");
        const auto log = reinterpret_cast<void (*)(const char*)>(probe.symbol("probeLog"));
        NdvnQvTest::require(log != nullptr, "the probe logs");
        std::mutex mutex;
        std::condition_variable changed;
        int logged = 0;
        bool unloaded = false;
        std::vector<std::thread> threads;
        threads.reserve(4);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                log(("thread " + std::to_string(t)).c_str());
                std::unique_lock<std::mutex> lock(mutex);
                ++logged;
                changed.notify_all();
                changed.wait(lock, [&] { return unloaded; });
            });
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return logged == 4; });
        }
        NdvnQvTest::require(probe.unload(), "the probe unloads");
        NdvnQvTest::require(!LoadedLibrary::isLoaded(NDVNQV_DEVTOOLS_LIBRARY),
                            "the library is unloaded");
        {
            const std::lock_guard<std::mutex> lock(mutex);
            unloaded = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::exit(0);
    });
    const auto messages = NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "NordvaneTovix.log"));
    ASSERT_TRUE(messages);
    EXPECT_EQ(messages->size(), 4u);
}

using Log = void (*)(const char*);

Log probeLogOf(const LoadedLibrary& probe) {
    return reinterpret_cast<Log>(probe.symbol("probeLog"));
}

// A thread that logs has state of its own in the library; once the thread has ended, none
// of it may stay. The log is immediate, so nothing stays queued either.
TEST_F(ModuleLifecycle, ThreadsThatLoggedLeaveNoMemoryOnceEnded) {
    LoadedLibrary probe(NDVNQV_MODULE_PROBE);
    ASSERT_TRUE(probe.loaded()) << probe.error();
    const Log log = probeLogOf(probe);
    ASSERT_NE(log, nullptr);
    NdvnQvTest::expectLittleLeftPerEndedThread([log] { log("once"); });
}

// The process ends, by the C runtime's exit or the system's, while threads keep starting
// threads that each log once. Where the system stops the other threads before the library is
// told (Windows), one may have been stopped holding a lock of the library's, which its
// teardown must then not wait for: every child has to end within its bound.
TEST_F(ModuleLifecycle, TheProcessEndsWhileThreadsComeAndGoLogging) {
    if (NdvnQvTest::kSanitized) {
        GTEST_SKIP() << "the leak checker stops every thread at the exit, which threads that "
                        "keep starting threads can hold off for good";
    }
    constexpr int kRunsPerExit = 5;
    constexpr int kStarters = 6;
    const bool systemExit = [] {
        for (const NdvnQvTest::Death death : NdvnQvTest::deathsOfThisSystem()) {
            if (death == NdvnQvTest::Death::kSystemExit) {
                return true;
            }
        }
        return false;
    }();
    for (const bool bySystem : {false, true}) {
        if (bySystem && !systemExit) {
            continue;
        }
        for (int run = 0; run < kRunsPerExit; ++run) {
            SCOPED_TRACE(std::string(bySystem ? "the system's exit" : "exit") + ", run " +
                         std::to_string(run));
            const TempDir childDir;
            // Ended by the parent too: a child stuck in its exit may have had its own timer
            // stopped with its other threads.
            NdvnQvTest::inChildProcess(
                childDir,
                [bySystem, run] {
                    // Never unloaded: the exit tears the library down.
                    const LoadedLibrary probe(NDVNQV_MODULE_PROBE);
                    NdvnQvTest::require(probe.loaded(), "the probe loads");
                    const Log log = probeLogOf(probe);
                    NdvnQvTest::require(log != nullptr, "the probe logs");
                    if (run % 2 == 1) {
                        // Deferred: the teardown then gives back the memory of every message.
                        using Install = void (*)(const char*);
                        const auto install =
                            reinterpret_cast<Install>(probe.symbol("probeInstallDeferredLog"));
                        NdvnQvTest::require(install != nullptr, "the probe installs a log");
                        install("deferred.log");
                    }
                    // Enough that this thread carves from a slab of its own, which its end at
                    // the exit gives back under the pool's lock.
                    for (int i = 0; i < 2000; ++i) {
                        log("main");
                    }
                    std::atomic<int> logged{0};
                    for (int s = 0; s < kStarters; ++s) {
                        std::thread([log, &logged] {
                            for (;;) {
                                std::thread([log, &logged] {
                                    log("once");
                                    logged.fetch_add(1, std::memory_order_relaxed);
                                }).join();
                            }
                        }).detach();
                    }
                    while (logged.load(std::memory_order_relaxed) < 200) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    if (bySystem) {
                        NdvnQvTest::die(NdvnQvTest::Death::kSystemExit);
                    }
                    std::exit(0);
                },
                {20, true});
        }
    }
}

// An exit handler registered before the library is loaded: on Linux it runs after the
// library's teardown, so its message is dropped and the file is as the teardown left it; on
// Windows the program's exit handlers all run before any DLL is told of the exit, so its
// message is simply logged.
Log lateLog = nullptr;
void logAfterTheTeardown() { lateLog("after the teardown"); }

TEST_F(ModuleLifecycle, ALogCallAfterTheTeardownKeepsTheFinishedFile) {
    NdvnQvTest::inChildProcess(dir, [] {
        std::atexit(logAfterTheTeardown);
        // Never unloaded: the exit, not an unload, tears the log down.
        const LoadedLibrary probe(NDVNQV_MODULE_PROBE);
        NdvnQvTest::require(probe.loaded(), "the probe loads");
        lateLog = reinterpret_cast<Log>(probe.symbol("probeLog"));
        for (int i = 0; i < 1000; ++i) {
            lateLog(("line " + std::to_string(i)).c_str());
        }
        std::exit(0);
    });
    const auto messages = NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "NordvaneTovix.log"));
    ASSERT_TRUE(messages);
    const bool dropped = NdvnQvTest::kEarlierExitHandlersRunAfterALibrarysTeardown;
    ASSERT_EQ(messages->size(), dropped ? 1000u : 1001u)
        << (dropped ? "a message after the teardown reached the file"
                    : "the exit handler's message is missing");
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ((*messages)[i], "line " + std::to_string(i));
    }
    if (!dropped) {
        EXPECT_EQ(messages->back(), "after the teardown");
    }
}

}  // namespace
