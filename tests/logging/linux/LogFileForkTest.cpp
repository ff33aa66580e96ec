// A copy of the process made while another thread writes what its log handed off: the copy
// finds the file free, so it logs and ends.
#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/QVLog.h>

#include "logging/ForkHandling.h"
#include "platform/LogFile.h"
#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

namespace Platform = Nordvane::Quorvel::Platform;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

// Takes every write whole; the first one holds its thread inside it for a while, so that a
// fork made meanwhile meets a write that is under way after the log's lock.
class FirstWriteHeld final : public Platform::WriteSource {
public:
    FirstWriteHeld() { Platform::replaceWritesForTesting(this); }
    ~FirstWriteHeld() override { Platform::replaceWritesForTesting(nullptr); }
    FirstWriteHeld(const FirstWriteHeld&) = delete;
    FirstWriteHeld& operator=(const FirstWriteHeld&) = delete;

    Platform::WriteOutcome write(const char* /*data*/, std::size_t size) noexcept override {
        if (!entered_.exchange(true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return {Platform::WriteOutcome::Kind::kTook, size};
    }
    bool entered() const noexcept { return entered_.load(); }

private:
    std::atomic<bool> entered_{false};
};

TEST(LogFileFork, ACopyMadeWhileAWriteRunsAfterTheLockLogsAndEnds) {
    ASSERT_TRUE(Nordvane::Quorvel::Logging::handleForks());
    const NdvnQvTest::TempDir dir;
    const FirstWriteHeld writes;
    QVLog log(QVString((dir / "fork.log").wstring().c_str()), true);
    // An idle log hands its first record off, and the thread writes it once the lock is free.
    // Detached, so that the copy, which has no such thread, does not count it as left over.
    std::atomic<bool> written{false};
    std::thread([&log, &written] {
        log.addMessage("handed off", false);
        written.store(true);
    }).detach();
    while (!writes.entered()) {
        std::this_thread::yield();
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The copy's first record is handed off too, which takes the file's mutex.
        log.addMessage("in the copy", false);
        ::_exit(0);
    }
    const NdvnQvTest::ChildProcessDeadline deadline(20);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the copy did not end by itself (status " << status << ")";
    while (!written.load()) {
        std::this_thread::yield();
    }
}

}  // namespace
