// Copies of the process made while another thread replaces or sets up the process-wide log:
// each copy finds the log's slot free, so it logs, replaces and sets up the log, and ends.
// This program defines the debug switch itself, so that a test can hold a thread inside it
// while that thread sets up the process-wide log; its definition takes the place of the
// configuration library's.
#include <NdvnQvCommon/QVString.h>
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/QVLog.h>

#include "logging/ForkHandling.h"
#include "support/ChildProcess.h"
#include "support/Sanitizers.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

QVString pathText(const std::filesystem::path& path) { return QVString(path.wstring().c_str()); }

// Set in a copy, whose leak check at its exit is then skipped: the copy has none of its
// parent's other threads, so what only their stacks held (the text of the path being set up)
// would be reported as leaked.
std::atomic<bool> inCopy{false};

// What a copy does with the process-wide log, on real files in `dir`; exits 0 if it got
// through. A copy that finds a lock held for good never gets to its exit.
[[noreturn]] void useProcessLogInCopy(const std::filesystem::path& dir, int copy) {
    inCopy.store(true);
    const std::string name = "copy" + std::to_string(copy);
    QVLog::getLogFile()->addMessage(QVString((name + " before").c_str()), false);
    QVLog::setGlobalLog(new QVLog(pathText(dir / (name + ".log")), true));
    QVLog::getLogFile()->addMessage(QVString((name + " after").c_str()), false);
    QVLog::initializeLogFile(pathText(dir));
    std::exit(0);  // the exit's teardown takes the slot's mutex too
}

// Waits up to `seconds` for the copy; true if it ended by itself with status 0. One that
// has not is ended, so that no copy outlives its test.
bool copyEndedWithin(pid_t child, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::atomic<bool> holdNextAsk{false};
std::atomic<bool> askHeld{false};
std::atomic<bool> switchValue{false};

}  // namespace

// The leak checker's hook, asked when it is about to check (a build without it never asks).
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" __attribute__((used)) int __lsan_is_turned_off() { return inCopy.load() ? 1 : 0; }

namespace Nordvane::Quorvel::Config {
bool QVDebugConfig::canPrintDebugLog() noexcept {
    if (holdNextAsk.exchange(false)) {
        askHeld.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return switchValue.load();
}
void QVDebugConfig::setCanPrintDebugLog(bool allowed) noexcept { switchValue.store(allowed); }
}  // namespace Nordvane::Quorvel::Config

namespace {

// Everything in one child of the test, so that the process-wide log it installs and replaces
// is that child's alone. The banner asks the switch while the slot is held, and nothing else.
TEST(ProcessLogFork, ACopyMadeWhileTheLogIsSetUpLogsReplacesAndEnds) {
    const NdvnQvTest::TempDir dir;
    NdvnQvTest::inChildProcess(
        dir,
        [&dir] {
            NdvnQvTest::require(Nordvane::Quorvel::Logging::handleForks(), "fork handlers");
            holdNextAsk.store(true);
            // Detached, so that the copy, which has no such thread, does not count it as left
            // over.
            std::atomic<bool> setUp{false};
            std::thread([&dir, &setUp] {
                QVLog::initializeLogFile(pathText(dir.path()));
                setUp.store(true);
            }).detach();
            while (!askHeld.load()) {
                std::this_thread::yield();
            }
            const pid_t child = ::fork();
            NdvnQvTest::require(child >= 0, "fork");
            if (child == 0) {
                useProcessLogInCopy(dir.path(), 0);
            }
            NdvnQvTest::require(copyEndedWithin(child, 20), "the copy ended by itself");
            while (!setUp.load()) {
                std::this_thread::yield();
            }
            const auto copied = NdvnQvTest::messagesOf(NdvnQvTest::readFile(dir / "copy0.log"));
            NdvnQvTest::require(copied && *copied == std::vector<std::string>{"copy0 after"},
                                "the copy's own log holds its message");
        },
        {40});
}

// The same at random moments: copies made over and over while other threads log to the
// process-wide log and one replaces it and sets it up again.
TEST(ProcessLogFork, CopiesMadeAtAnyMomentOfReplacementsAllEnd) {
    if (NdvnQvTest::kSanitized) {
        GTEST_SKIP() << "a sanitizer's allocator is copied locked when the fork meets another "
                        "thread inside it, and the copy's leak check at its exit waits for it";
    }
    const NdvnQvTest::TempDir dir;
    NdvnQvTest::inChildProcess(
        dir,
        [&dir] {
            NdvnQvTest::require(Nordvane::Quorvel::Logging::handleForks(), "fork handlers");
            switchValue.store(true);  // banners too
            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            threads.reserve(4);
            for (int t = 0; t < 3; ++t) {
                threads.emplace_back([&stop] {
                    while (!stop.load()) {
                        QVLog::getLogFile()->addMessage("logging", false);
                    }
                });
            }
            threads.emplace_back([&stop, &dir] {
                for (int round = 0; !stop.load(); ++round) {
                    const auto file = dir / ("replaced" + std::to_string(round % 4) + ".log");
                    QVLog::setGlobalLog(new QVLog(pathText(file), round % 2 == 0));
                    QVLog::initializeLogFile(pathText(dir.path()));
                }
            });
            int ended = 0;
            constexpr int kCopies = 32;
            for (int copy = 0; copy < kCopies; ++copy) {
                std::this_thread::sleep_for(std::chrono::milliseconds(copy % 5));
                const pid_t child = ::fork();
                NdvnQvTest::require(child >= 0, "fork");
                if (child == 0) {
                    useProcessLogInCopy(dir.path(), copy);
                }
                if (!copyEndedWithin(child, 10)) {
                    break;
                }
                ++ended;
            }
            stop.store(true);
            for (std::thread& thread : threads) {
                thread.join();
            }
            if (ended != kCopies) {
                std::fprintf(stderr, "copy %d of %d did not end by itself\n", ended + 1, kCopies);
                std::_Exit(3);
            }
        },
        {100});
}

// Copies made while another thread makes the process's first log and fetches the
// process-wide log, when the library's first uses (its teardown armed, thread ends watched)
// run: each copy makes a log and fetches the process-wide one too, and ends. Each round in a
// child of its own, whose library has not been used yet.
TEST(ProcessLogFork, CopiesMadeDuringTheFirstUseAllEnd) {
    if (NdvnQvTest::kSanitized) {
        GTEST_SKIP() << "a sanitizer's allocator is copied locked when the fork meets another "
                        "thread inside it, and the copy's leak check at its exit waits for it";
    }
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const NdvnQvTest::TempDir dir;
        NdvnQvTest::inChildProcess(dir, [&dir] {
            std::atomic<bool> used{false};
            std::thread([&dir, &used] {
                QVLog own(pathText(dir / "own.log"), true);
                own.addMessage("first use", false);
                QVLog::getLogFile()->addMessage("first use", false);
                used.store(true);
            }).detach();
            std::vector<pid_t> copies;
            copies.reserve(30);
            for (int copy = 0; copy < 30; ++copy) {
                const pid_t child = ::fork();
                NdvnQvTest::require(child >= 0, "fork");
                if (child == 0) {
                    QVLog own(pathText(dir / ("copy" + std::to_string(copy) + ".log")), true);
                    own.addMessage("in the copy", false);
                    QVLog::getLogFile()->addMessage("in the copy", false);
                    ::_exit(0);
                }
                copies.push_back(child);
            }
            int ended = 0;
            for (const pid_t child : copies) {
                ended += copyEndedWithin(child, 5) ? 1 : 0;
            }
            if (ended != 30) {
                std::fprintf(stderr, "%d of 30 copies did not end by themselves\n", 30 - ended);
                std::_Exit(3);
            }
            while (!used.load()) {
                std::this_thread::yield();
            }
        });
    }
}

}  // namespace
