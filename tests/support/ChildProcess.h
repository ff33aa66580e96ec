// Runs a piece of a test in a child process of its own (a death test), in a chosen directory.
#pragma once

#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace NdvnQvTest {

// Fails the child process, with a reason its parent shows.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "child check failed: %s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// Runs `body` in a child process whose current directory is `dir`, and expects it to end
// with a normal exit. Where the child is a new run of the test program that repeats the
// test up to this point (Windows), its own `dir` is another directory: the parent's is
// handed down in the environment. (The child's own is left behind there, since what the
// repeated test made in it may still be open.)
template <typename Body>
void inChildProcess(const TempDir& dir, Body body) {
    constexpr const char* kDirectory = "NDVNQV_TEST_CHILD_PROCESS_DIR";
    if (!::testing::internal::InDeathTestChild()) {
        setEnvironment(kDirectory, dir.path().u8string().c_str());
    }
    EXPECT_EXIT(
        {
            std::filesystem::current_path(std::filesystem::u8path(std::getenv(kDirectory)));
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace NdvnQvTest
