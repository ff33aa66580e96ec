// Runs a piece of a test in a child process of its own (a death-test fork), so it meets
// the process-wide log fresh, and its normal exit runs the log's teardown.
#pragma once

#include "support/TestFiles.h"

#include <NdvnQvConfig/QVDebugConfig.h>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>

namespace NdvnQvTest {

// Fails the child process, with a reason its parent shows.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "child check failed: %s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
}

// Runs `body` in a child process whose current directory is `dir`, with the debug switch
// as given, and expects it to end with a normal exit.
template <typename Body>
void inFreshProcess(const TempDir& dir, bool debug, Body body) {
    EXPECT_EXIT(
        {
            boost::filesystem::current_path(dir.path());
            Nordvane::Quorvel::Config::QVDebugConfig::setCanPrintDebugLog(debug);
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace NdvnQvTest
