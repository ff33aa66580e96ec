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

// Runs `body` in a child process whose current directory is `dir`, and expects it to end
// with a normal exit.
template <typename Body>
void inChildProcess(const TempDir& dir, Body body) {
    handDownChildDirectory(dir);
    EXPECT_EXIT(
        {
            enterChildDirectory();
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs `body` in a child process whose current directory is `dir`, then ends the child as
// `death` does. The child must have written `lastWords` (plain text, no pattern) to stderr
// by then, which shows that it got as far as its death.
template <typename Body>
void inDyingChildProcess(const TempDir& dir, Death death, const std::string& lastWords, Body body) {
    handDownChildDirectory(dir);
    EXPECT_EXIT(
        {
            enterChildDirectory();
            body();
            die(death);
        },
        [death](int exitStatus) { return endedAs(death, exitStatus); }, lastWords);
}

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

}  // namespace NdvnQvTest
