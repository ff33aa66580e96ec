// Runs a piece of a test in a child process of its own (a death test), so it meets the
// process-wide log fresh, and its normal exit runs the log's teardown.
#pragma once

#include "support/ChildProcess.h"
#include "support/TestFiles.h"

#include <NdvnQvConfig/QVDebugConfig.h>

#include <gtest/gtest.h>

namespace NdvnQvTest {

// Runs `body` in a child process whose current directory is `dir`, with the debug switch
// as given, and expects it to end with a normal exit within its time.
template <typename Body>
void inFreshProcess(const TempDir& dir, bool debug, Body body, const ChildTime& time = {}) {
    inChildProcess(
        dir,
        [debug, &body] {
            Nordvane::Quorvel::Config::QVDebugConfig::setCanPrintDebugLog(debug);
            body();
        },
        time);
}

}  // namespace NdvnQvTest
