// The kept thread id is the kernel's id of the calling thread, in every thread and in the
// child of a fork.
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace {

using Nordvane::Quorvel::Platform::currentThreadId;

std::uint32_t kernelThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

TEST(ThreadId, IsTheKernelsIdOfEachThread) {
    EXPECT_EQ(currentThreadId(), kernelThreadId());
    EXPECT_EQ(currentThreadId(), kernelThreadId());  // as kept
    std::uint32_t inThread = 0;
    std::uint32_t kernelInThread = 0;
    std::thread([&] {
        inThread = currentThreadId();
        kernelInThread = kernelThreadId();
    }).join();
    EXPECT_EQ(inThread, kernelInThread);
    EXPECT_NE(inThread, currentThreadId());
}

TEST(ThreadId, AForkedChildHasItsOwnId) {
    const std::uint32_t parent = currentThreadId();  // kept before the fork
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const bool own = currentThreadId() == kernelThreadId() && currentThreadId() != parent;
        ::_exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
