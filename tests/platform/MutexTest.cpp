// The logger core's lock: one holder at a time. (The stress tests wait on it with many
// threads; a lost wake-up would hang them.)
#include "platform/Mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using Nordvane::Quorvel::Platform::AdaptiveMutex;

TEST(AdaptiveMutex, HasOneHolderAtATime) {
    AdaptiveMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();

    // Unsynchronised increments: any overlap of two holders loses some of them.
    long counter = 0;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                const std::lock_guard<AdaptiveMutex> lock(mutex);
                counter = counter + 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, kThreads * 20000);
}

}  // namespace
