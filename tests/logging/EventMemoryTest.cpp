// The pool of event memory: blocks that keep their bytes, slabs let go when their thread
// ends and back in the cache once their blocks are, a cache that keeps only so many and gives
// them out again. Each case works on threads of its own and compares the pool's census with
// the one taken before, so the main thread's own slab plays no part.
#include "logging/EventMemory.h"

#include "logging/PoolThreads.h"
#include "support/ThreadMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;
using EventMemory::Census;

struct Block {
    void* address;
    std::size_t bytes;
};

// Slabs in use: neither cached nor given back to the system.
std::size_t inUse(const Census& census) { return census.slabs - census.cached; }

TEST(EventMemory, BlocksAreAlignedApartAndKeepTheirBytes) {
    std::thread([] {
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> size(1, EventMemory::kLargestBlock);
        std::vector<Block> blocks;
        for (int i = 0; i < 20'000; ++i) {
            const std::size_t bytes = i % 3 == 0 ? EventMemory::kLargestBlock : size(random);
            void* const address = EventMemory::allocate(bytes);
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(address) % EventMemory::kAlignment, 0u);
            std::memset(address, i & 0xFF, bytes);
            blocks.push_back({address, bytes});
        }
        std::shuffle(blocks.begin(), blocks.end(), random);
        // Given back in any order: each block still holds exactly what was written into it,
        // so no two overlapped and giving one back touched no other.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto* bytes = static_cast<const unsigned char*>(blocks[i].address);
            const unsigned char first = bytes[0];
            for (std::size_t b = 0; b < blocks[i].bytes; ++b) {
                ASSERT_EQ(bytes[b], first) << "block " << i << " byte " << b;
            }
            EventMemory::deallocate(blocks[i].address, blocks[i].bytes);
        }
    }).join();
}

TEST(EventMemory, EndedThreadsLetGoAndTheirLastBlocksBringTheSlabsBack) {
    const Census before = NdvnQvTest::censusWithSharedSlab();
    constexpr int kThreads = 8;
    constexpr int kBlocks = 2000;  // about two slabs a thread, the first from the shared one
    std::vector<std::vector<Block>> outliving(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&outliving, t] {
            for (int i = 0; i < kBlocks; ++i) {
                void* const block = EventMemory::allocate(64);
                // Half given back here, half by the main thread after this one has ended.
                if (i % 2 == 0) {
                    EventMemory::deallocate(block, 64);
                } else {
                    outliving[static_cast<std::size_t>(t)].push_back({block, 64});
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const Census ended = EventMemory::census();
    EXPECT_EQ(ended.held, before.held) << "an ended thread still holds its slab";
    EXPECT_GT(inUse(ended), inUse(before)) << "the blocks still out keep their slabs";

    for (const auto& blocks : outliving) {
        for (const Block& block : blocks) {
            EventMemory::deallocate(block.address, block.bytes);
        }
    }
    const Census after = EventMemory::census();
    EXPECT_EQ(inUse(after), inUse(before)) << "a slab was lost";
    EXPECT_GE(after.cached, std::min(before.cached + kThreads, EventMemory::kCachedSlabs))
        << "the freed slabs are not kept";
}

// A thread that carved a block and gave it back leaves nothing of its own once it has ended:
// its end is handled with the value alone, which recreates none of its storage.
TEST(EventMemory, EndedThreadsLeaveNoMemoryBehind) {
    NdvnQvTest::expectLittleLeftPerEndedThread(
        [] { EventMemory::deallocate(EventMemory::allocate(64), 64); });
}

TEST(EventMemory, TheCacheKeepsItsBoundAndGivesItsSlabsOutAgain) {
    // The largest blocks, until `slabs` are in use.
    const auto fill = [](std::size_t slabs) {
        std::vector<void*> blocks;
        while (inUse(EventMemory::census()) < slabs) {
            blocks.push_back(EventMemory::allocate(EventMemory::kLargestBlock));
        }
        return blocks;
    };
    const Census before = NdvnQvTest::censusWithSharedSlab();
    // More slabs than the cache keeps.
    const std::size_t many = EventMemory::kCachedSlabs + 40;
    std::thread([&] {
        for (void* block : fill(inUse(before) + many)) {
            EventMemory::deallocate(block, EventMemory::kLargestBlock);
        }
    }).join();
    const Census freed = EventMemory::census();
    EXPECT_EQ(inUse(freed), inUse(before));
    EXPECT_EQ(freed.cached, EventMemory::kCachedSlabs) << "the cache is not at its bound";
    EXPECT_EQ(freed.slabs, inUse(before) + EventMemory::kCachedSlabs)
        << "slabs beyond the bound are still mapped";

    // A later thread's slabs come from the cache: the process maps none more.
    std::thread([&] {
        const std::vector<void*> blocks = fill(inUse(before) + EventMemory::kCachedSlabs / 2);
        EXPECT_EQ(EventMemory::census().slabs, freed.slabs) << "a slab was mapped anew";
        for (void* block : blocks) {
            EventMemory::deallocate(block, EventMemory::kLargestBlock);
        }
    }).join();
    EXPECT_EQ(EventMemory::census().cached, EventMemory::kCachedSlabs);
}

}  // namespace
