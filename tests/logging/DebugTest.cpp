// The debug hook does nothing, whatever it is given.
#include <NdvnQvDevTools/Debug.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using Nordvane::Quorvel::Utility::Debug::qvdebug;

TEST(DebugHook, WritesNothingAndChangesNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    errno = 42;
    qvdebug(nullptr);
    qvdebug(L"%d %s %ls %f", 1, "narrow", L"wide", 2.5);
    qvdebug(L"%s");  // a format whose arguments are missing is never read
    const int errnoAfter = errno;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(errnoAfter, 42);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
