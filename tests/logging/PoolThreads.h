// What the pool's tests need of its threads: a thread's first slab's worth of blocks comes from
// the slab all threads share, which stays in use for good once it exists.
#pragma once

#include "logging/EventMemory.h"
#include "platform/Memory.h"

#include <thread>

namespace NdvnQvTest {

// Makes the calling thread carve from a slab of its own from now on, by carving (and giving
// back at once) the blocks that would come from the shared slab.
inline void carveFirstSlabsWorth() {
    namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;
    for (std::size_t carved = 0; carved < Nordvane::Quorvel::Platform::kSlabBytes;
         carved += EventMemory::kLargestBlock) {
        EventMemory::deallocate(EventMemory::allocate(EventMemory::kLargestBlock),
                                EventMemory::kLargestBlock);
    }
}

// The pool's census once the shared slab exists, so that a case compares slabs of its own.
inline Nordvane::Quorvel::Logging::EventMemory::Census censusWithSharedSlab() {
    namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;
    std::thread([] { EventMemory::deallocate(EventMemory::allocate(64), 64); }).join();
    return EventMemory::census();
}

}  // namespace NdvnQvTest
