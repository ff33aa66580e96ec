// The memory of queued events: their blocks, their stamps' texts and their messages.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace Nordvane::Quorvel::Logging {

// Small blocks carved from slabs of 64 KiB. Each thread carves from a slab of its own, so
// carving takes no lock and an event's pieces lie side by side; any thread may give a block
// back. A thread's first 64 KiB of blocks come from a slab all threads share, under a lock, so
// that threads which log a little and end leave their blocks packed together rather than a
// slab each. A slab whose blocks are all given back, and which no thread carves from, is kept
// for the next (up to kCachedSlabs of them), so a log made after another's end finds its
// memory mapped. Beyond that, and when the module is unloaded, slabs go back to the system. A
// thread that ends lets go of its slab. Where the system refuses a slab, operator new gives
// it; only when that fails too is a block refused.
//
// The pool has one mutex. allocate takes it only when the calling thread needs a slab (its
// first, each next one, and every block it carves from the shared slab), deallocate only for
// the last block back of a slab its holder has let go, and a thread's end to let go of its
// slab; census and the teardown take it, and beforeFork holds it until an afterFork call.
// Carving from and giving back to a thread's own slab take no lock. It is the last of the
// library's locks (logging/Locks.h).
namespace EventMemory {

// Blocks are aligned for any of the log's own types.
constexpr std::size_t kAlignment = alignof(void*) > alignof(std::size_t) ? alignof(void*)
                                                                         : alignof(std::size_t);
// Larger blocks (a long message) come from operator new.
constexpr std::size_t kLargestBlock = 2048;
// Free slabs kept at most: 16 MiB.
constexpr std::size_t kCachedSlabs = 256;

// A block of `bytes` (1 to kLargestBlock); throws std::bad_alloc when neither the system nor
// operator new has a slab.
void* allocate(std::size_t bytes);
// Gives back a block of `bytes` from allocate, on any thread.
void deallocate(void* block, std::size_t bytes) noexcept;

// Has the system watch thread ends now, which the first slab a thread needs would otherwise
// do: for the module's teardown to call when it is armed, at the first log made
// (logging/ModuleLifetime.cpp), so that a log whose messages need no slab until the process is
// ending (a record made before the lock needs none) does not start the watch during the exit.
// Every slab serves an event of a log, so the teardown is armed before the first slab.
void startWatchingThreadEnds() noexcept;

// The slabs the process has from the system now, counted one by one: for tests and
// measurements.
struct Census {
    std::size_t slabs = 0;   // all of them
    std::size_t cached = 0;  // free, kept for reuse
    std::size_t held = 0;    // carved from by a thread
};
Census census() noexcept;

// The pool's part of the module's teardown (logging/ModuleLifetime.cpp), run after the
// process-wide log's: at an unload, lets go of every thread's slab and gives every free slab
// back to the system; at the end of the process, does nothing.
void tearDown() noexcept;

// Fork handling (logging/ForkHandling.cpp): holds the pool still across the copy; in the
// child, lets go of the slabs of the threads that were not copied.
void beforeFork() noexcept;
void afterForkInParent() noexcept;
void afterForkInChild() noexcept;

}  // namespace EventMemory

// A standard allocator over EventMemory, for the events and the strings they hold.
template <typename T>
class EventAllocator {
public:
    static_assert(alignof(T) <= EventMemory::kAlignment, "the pool's blocks are aligned for T");
    using value_type = T;

    EventAllocator() noexcept = default;
    template <typename U>
    explicit EventAllocator(const EventAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        // count * sizeof(T) cannot overflow: the containers keep count within max_size().
        if (count > kLargestCount) {
            return static_cast<T*>(::operator new(count * sizeof(T)));
        }
        return static_cast<T*>(EventMemory::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if (count > kLargestCount) {
            ::operator delete(block);
        } else {
            EventMemory::deallocate(block, count * sizeof(T));
        }
    }

    friend bool operator==(const EventAllocator& /*a*/, const EventAllocator& /*b*/) noexcept {
        return true;
    }
    friend bool operator!=(const EventAllocator& /*a*/, const EventAllocator& /*b*/) noexcept {
        return false;
    }

private:
    static constexpr std::size_t kLargestCount = EventMemory::kLargestBlock / sizeof(T);
};

// The wide text an event holds.
using EventText = std::basic_string<wchar_t, std::char_traits<wchar_t>, EventAllocator<wchar_t>>;

}  // namespace Nordvane::Quorvel::Logging
