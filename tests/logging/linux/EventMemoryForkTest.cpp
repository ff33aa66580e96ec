// A forked child has one thread: the slabs the parent's other threads carve from are let go
// in the child, which would otherwise keep them for good.
#include "logging/EventMemory.h"
#include "logging/ForkHandling.h"
#include "logging/PoolThreads.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;

TEST(EventMemoryFork, TheChildLetsGoOfTheSlabsOfTheThreadsItDidNotCopy) {
    ASSERT_TRUE(Nordvane::Quorvel::Logging::handleForks());
    constexpr std::size_t kThreads = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t carving = 0;
    bool forked = false;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            NdvnQvTest::carveFirstSlabsWorth();
            void* const block = EventMemory::allocate(64);
            std::unique_lock<std::mutex> lock(mutex);
            ++carving;
            changed.notify_all();
            changed.wait(lock, [&] { return forked; });
            EventMemory::deallocate(block, 64);
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return carving == kThreads; });
    }
    NdvnQvTest::carveFirstSlabsWorth();
    void* const own = EventMemory::allocate(64);
    const EventMemory::Census parent = EventMemory::census();
    ASSERT_GE(parent.held, kThreads + 1);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only this thread's own slab is held, and the other threads' blocks still keep theirs.
        const EventMemory::Census copied = EventMemory::census();
        ::_exit(copied.held == parent.held - kThreads && copied.slabs == parent.slabs ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child still holds the slabs of threads it does not have";

    {
        const std::lock_guard<std::mutex> lock(mutex);
        forked = true;
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EventMemory::deallocate(own, 64);
    EXPECT_EQ(EventMemory::census().held, parent.held - kThreads);
}

}  // namespace
