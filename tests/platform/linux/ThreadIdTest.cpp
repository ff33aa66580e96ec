// The thread id, as the system gives it and as the stamp keeps it, is the kernel's id of the
// calling thread, in every thread and in the child of a fork.
#include "logging/EventStamp.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

using Nordvane::Quorvel::Platform::currentThreadId;

std::uint32_t kernelThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// The id in a new stamp of the calling thread.
std::wstring stampedId() {
    const auto id = Nordvane::Quorvel::Logging::EventStamp().threadId();
    return {id.begin(), id.end()};
}

TEST(ThreadId, IsTheKernelsIdOfEachThread) {
    EXPECT_EQ(currentThreadId(), kernelThreadId());
    EXPECT_EQ(stampedId(), std::to_wstring(kernelThreadId()));
    EXPECT_EQ(stampedId(), std::to_wstring(kernelThreadId()));  // as kept
    std::uint32_t inThread = 0;
    std::uint32_t kernelInThread = 0;
    std::wstring stampedInThread;
    std::thread([&] {
        inThread = currentThreadId();
        stampedInThread = stampedId();
        kernelInThread = kernelThreadId();
    }).join();
    EXPECT_EQ(inThread, kernelInThread);
    EXPECT_EQ(stampedInThread, std::to_wstring(kernelInThread));
    EXPECT_NE(inThread, currentThreadId());
}

TEST(ThreadId, AForkedChildHasItsOwnId) {
    const std::uint32_t parent = currentThreadId();
    const std::wstring parentStamped = stampedId();  // kept before the fork
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const bool own = currentThreadId() == kernelThreadId() && currentThreadId() != parent &&
                         stampedId() == std::to_wstring(kernelThreadId()) &&
                         stampedId() != parentStamped;
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
