// Runs a piece of a test in a child process of its own (a death test), in a chosen directory.
#pragma once

#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace NdvnQvTest {

// Fails the child process, with a reason its parent shows.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "child check failed: %s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// Where the child is a new run of the test program that repeats the test up to this point
// (Windows), its own TempDir is another directory: the parent's is handed down in the
// environment. (The child's own is left behind there, since what the repeated test made in it
// may still be open.)
inline constexpr const char* kChildDirectoryVariable = "NDVNQV_TEST_CHILD_PROCESS_DIR";

inline void handDownChildDirectory(const TempDir& dir) {
    if (!::testing::internal::InDeathTestChild()) {
        setEnvironment(kChildDirectoryVariable, dir.path().u8string().c_str());
    }
}

inline void enterChildDirectory() {
    std::filesystem::current_path(std::filesystem::u8path(std::getenv(kChildDirectoryVariable)));
}

// How long a child process may run, unless its test says otherwise, before it is ended and
// fails its test instead of stalling the run.
inline constexpr unsigned kChildSeconds = 120;

// While it lives, ends every child process that still runs `seconds` after it was made, so
// the child's own end fails its test. The bound is kept from outside: a child that hangs in
// its exit may have had its own timer (endProcessAfter) stopped with its other threads, as
// Windows stops them.
class ChildProcessDeadline {
public:
    explicit ChildProcessDeadline(unsigned seconds)
        : watcher_([this, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) {
                  endChildProcesses();
              }
          }) {}
    ~ChildProcessDeadline() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        watcher_.join();
    }
    ChildProcessDeadline(const ChildProcessDeadline&) = delete;
    ChildProcessDeadline& operator=(const ChildProcessDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    std::thread watcher_;
};

// The bound in time of a child process started below. The child ends itself after `seconds`
// (endProcessAfter), and its test fails.
struct ChildTime {
    unsigned seconds = kChildSeconds;
    // Also ended from outside, by a ChildProcessDeadline of its parent a little later: for a
    // child that may hang in its exit, once the system may have stopped its own timer with its
    // other threads. Only where needed: the parent then starts the child with a thread of its
    // own running, and a child forked from threads may not start any under ThreadSanitizer.
    bool endedByParent = false;
};

inline constexpr unsigned kChildProcessDeadlineMarginSeconds = 10;

// Starts the parent's side of `time`, if it has one, in `deadline`.
inline void keepParentDeadline(std::optional<ChildProcessDeadline>& deadline,
                               const ChildTime& time) {
    if (time.endedByParent) {
        deadline.emplace(time.seconds + kChildProcessDeadlineMarginSeconds);
    }
}

// Runs `body` in a child process whose current directory is `dir`, and expects it to end
// with a normal exit within its time.
template <typename Body>
void inChildProcess(const TempDir& dir, Body body, const ChildTime& time = {}) {
    handDownChildDirectory(dir);
    std::optional<ChildProcessDeadline> deadline;
    keepParentDeadline(deadline, time);
    EXPECT_EXIT(
        {
            endProcessAfter(time.seconds);
            enterChildDirectory();
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs `body` in a child process whose current directory is `dir`, then ends the child as
// `death` does, within its time. The child must have written `lastWords` (plain text, no
// pattern) to stderr by then, which shows that it got as far as its death.
template <typename Body>
void inDyingChildProcess(const TempDir& dir, Death death, const std::string& lastWords, Body body,
                         const ChildTime& time = {}) {
    handDownChildDirectory(dir);
    std::optional<ChildProcessDeadline> deadline;
    keepParentDeadline(deadline, time);
    EXPECT_EXIT(
        {
            endProcessAfter(time.seconds);
            enterChildDirectory();
            body();
            die(death);
        },
        [death](int exitStatus) { return endedAs(death, exitStatus); }, lastWords);
}

}  // namespace NdvnQvTest
