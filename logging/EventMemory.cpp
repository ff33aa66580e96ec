// The pool of event memory: per-thread slabs, a bounded cache of free ones.
#include "logging/EventMemory.h"

#include "logging/FirstUseLock.h"
#include "platform/Memory.h"
#include "platform/MemoryPoisoning.h"
#include "platform/ModuleUnload.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace Nordvane::Quorvel::Logging::EventMemory {

// --- slab --------------------------------------------------------------------------------

namespace {

using Platform::kSlabBytes;
using Platform::poisonMemory;
using Platform::unpoisonMemory;

// The head of a slab, at its start; the blocks follow it.
//
// Who may free a slab is settled by `balance`, with no shared write while the holder carves
// and frees its own blocks: a block given back by another thread takes one from it; one
// given back to the holder takes one from `carved` instead; and the thread that lets go of
// the slab adds `carved`, the blocks it carved and did not have back. So `balance` reaches
// zero exactly once, after the slab is let go and its last block is back, and whoever
// brings it there gives the slab back.
struct Slab {
    // Written by the carving thread only, while it holds the slab.
    std::size_t used = 0;     // bytes carved, this head included
    std::int64_t carved = 0;  // blocks carved and not given back to the holder
    // Set when the slab is made, read when it is given back.
    bool fromHeap = false;  // the system refused it, operator new gave it
    // Guarded by the pool's mutex.
    bool held = false;  // taken to carve from (by a thread, or as the shared slab), not let go
    Slab* previous = nullptr;  // every slab from the system
    Slab* next = nullptr;
    Slab* nextCached = nullptr;
    bool cached = false;
    // A line of its own: other threads give blocks back while the holder carves.
    alignas(64) std::atomic<std::int64_t> balance{0};
};

// A block's size as carved: whole units of the alignment.
constexpr std::size_t carvedBytes(std::size_t bytes) noexcept {
    return (bytes + kAlignment - 1) & ~(kAlignment - 1);
}

constexpr std::size_t kHeadBytes = carvedBytes(sizeof(Slab));
static_assert(kHeadBytes + kLargestBlock <= kSlabBytes, "a slab holds its largest block");

Slab* slabOf(void* block) noexcept {
    const std::size_t offset = reinterpret_cast<std::uintptr_t>(block) & (kSlabBytes - 1);
    return reinterpret_cast<Slab*>(static_cast<unsigned char*>(block) - offset);
}

// A slab's blocks, none carved: no block of it may be touched until it is carved again.
void poisonBlocks(Slab* slab) noexcept { poisonMemory(slab + 1, kSlabBytes - sizeof(Slab)); }

void* carve(Slab* slab, std::size_t bytes) noexcept {
    void* const block = reinterpret_cast<unsigned char*>(slab) + slab->used;
    slab->used += bytes;
    ++slab->carved;
    unpoisonMemory(block, bytes);
    return block;
}

bool fits(const Slab* slab, std::size_t bytes) noexcept {
    return slab != nullptr && kSlabBytes - slab->used >= bytes;
}

}  // namespace

// --- pool state --------------------------------------------------------------------------

namespace {

// The pool's state. The teardown leaves it in place: threads that still log while the process
// ends (its exit list runs beside them) and blocks given back after the teardown find it
// intact. With glibc it is constant-initialized and has no destructor; with mingw its mutex is
// made when the DLL is loaded and destroyed at detach, after the teardown, once no other
// thread can reach it (logging/ModuleLifetime.cpp).
struct Pool {
    std::mutex mutex;
    Slab* all = nullptr;          // guarded by mutex
    Slab* firstCached = nullptr;  // guarded by mutex
    std::size_t cachedSlabs = 0;  // guarded by mutex
    // Once the module is unloaded, every slab that comes free goes back to the system.
    bool closed = false;  // guarded by mutex
    // Where a thread's end cannot be watched, the thread carves from this one under the mutex.
    Slab* sharedSlab = nullptr;  // guarded by mutex
};

Pool pool;

// The pool's mutex, except at the end of a process whose other threads the system has ended
// wherever they were: then it is only tried, since a holder that ended inside it never lets
// go, and waiting would hang the exit (what it guards is left as it is; the process ends).
std::unique_lock<std::mutex> lockPool() {
    if (Platform::otherThreadsEndedBeforeTeardown()) {
        return std::unique_lock<std::mutex>(pool.mutex, std::try_to_lock);
    }
    return std::unique_lock<std::mutex>(pool.mutex);
}

void unlinkAndFreeLocked(Slab* slab) noexcept {
    (slab->previous != nullptr ? slab->previous->next : pool.all) = slab->next;
    if (slab->next != nullptr) {
        slab->next->previous = slab->previous;
    }
    const bool fromHeap = slab->fromHeap;
    slab->~Slab();
    // Memory the system may map anew for others: no longer the pool's to watch.
    unpoisonMemory(slab, kSlabBytes);
    if (fromHeap) {
        ::operator delete (slab, std::align_val_t{kSlabBytes});
    } else {
        Platform::freeSlab(slab);
    }
}

// A slab that no thread holds and whose blocks are all back: kept, or given to the system.
void slabFreeLocked(Slab* slab) noexcept {
    if (pool.closed || pool.cachedSlabs >= kCachedSlabs) {
        unlinkAndFreeLocked(slab);
        return;
    }
    poisonBlocks(slab);
    slab->cached = true;
    slab->nextCached = pool.firstCached;
    pool.firstCached = slab;
    ++pool.cachedSlabs;
}

// The slab last cached, taken out of the cache; null when it is empty.
Slab* popCachedLocked() noexcept {
    Slab* const slab = pool.firstCached;
    if (slab != nullptr) {
        pool.firstCached = slab->nextCached;
        --pool.cachedSlabs;
        slab->cached = false;
    }
    return slab;
}

// A slab to carve from, held by the caller, from the cache or else the system.
Slab* takeSlabLocked() {
    Slab* slab = popCachedLocked();
    if (slab == nullptr) {
        bool fromHeap = false;
        void* memory = Platform::allocateSlab();
        if (memory == nullptr) {
            // The system's limit may be reached while the heap holds memory the program gave
            // back, which the system never sees again: that serves as well.
            memory = ::operator new (kSlabBytes, std::align_val_t{kSlabBytes}, std::nothrow);
            if (memory == nullptr) {
                throw std::bad_alloc();
            }
            fromHeap = true;
        }
        slab = ::new (memory) Slab();
        slab->fromHeap = fromHeap;
        poisonBlocks(slab);
        slab->next = pool.all;
        if (pool.all != nullptr) {
            pool.all->previous = slab;
        }
        pool.all = slab;
    }
    slab->used = kHeadBytes;
    slab->carved = 0;
    slab->balance.store(0, std::memory_order_relaxed);
    slab->held = true;
    return slab;
}

// The holder lets go: from now on the slab's last block back frees it.
void letGoLocked(Slab* slab) noexcept {
    slab->held = false;
    if (slab->balance.fetch_add(slab->carved, std::memory_order_acq_rel) + slab->carved == 0) {
        slabFreeLocked(slab);
    }
}

void letGo(Slab* slab) noexcept {
    const std::unique_lock<std::mutex> lock = lockPool();
    if (lock.owns_lock()) {
        letGoLocked(slab);
    }
}

// Lets go of every held slab but `kept` and `alsoKept` (either may be null), for where their
// holders no longer run: at unload, and in a forked child.
void letGoHeldLocked(const Slab* kept, const Slab* alsoKept) noexcept {
    for (Slab* slab = pool.all; slab != nullptr;) {
        Slab* const next = slab->next;  // letting go may free it
        if (slab->held && slab != kept && slab != alsoKept) {
            letGoLocked(slab);
        }
        slab = next;
    }
}

}  // namespace

Census census() noexcept {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    Census counted;
    for (const Slab* slab = pool.all; slab != nullptr; slab = slab->next) {
        ++counted.slabs;
        counted.cached += slab->cached ? 1 : 0;
        counted.held += slab->held ? 1 : 0;
    }
    return counted;
}

// --- thread end --------------------------------------------------------------------------

namespace {

// What a thread carves from is its thread-end value (platform/Thread.h), the one thing the
// thread-end notice hands over, so letting go at a thread's end touches none of the thread's
// own storage (which some systems would make anew for a thread that is ending). The value is
// the slab the thread holds, or, before it holds one, the bytes it has carved from the shared
// slab: a thread's first kSlabBytes come from there, so a thread that logs a few messages and
// ends pins no slab of its own. A slab is aligned to kSlabBytes, so the two never meet.
Slab* slabIn(void* threadValue) noexcept {
    return reinterpret_cast<std::uintptr_t>(threadValue) >= kSlabBytes
               ? static_cast<Slab*>(threadValue)
               : nullptr;
}

std::size_t sharedBytesIn(void* threadValue) noexcept {
    const auto value = reinterpret_cast<std::uintptr_t>(threadValue);
    return value < kSlabBytes ? static_cast<std::size_t>(value) : 0;
}

Slab* ownSlab() noexcept { return slabIn(Platform::threadEndValue()); }

// Called as a thread ends, with its value; or, at unload on Windows, on the unloading thread
// with every other thread's. Only the value is used.
void threadEnds(void* value) {
    if (Slab* const slab = slabIn(value)) {
        letGo(slab);
    }
}

// 0 until the thread ends are watched (1) or the system refused (-1). A flag rather than a
// function-local static, whose first initialization a copy of the process could find half done.
std::atomic<int> watchingThreadEnds{0};

// Once per process, before the first slab: the thread-end notice every holder relies on.
bool watchThreadEnds() noexcept {
    int watching = watchingThreadEnds.load(std::memory_order_acquire);
    if (watching == 0) {
        const FirstUseLock lock;
        watching = watchingThreadEnds.load(std::memory_order_relaxed);
        if (watching == 0) {
            watching = Platform::watchThreadEnds(&threadEnds) ? 1 : -1;
            watchingThreadEnds.store(watching, std::memory_order_release);
        }
    }
    return watching == 1;
}

}  // namespace

// --- allocate and free -------------------------------------------------------------------

namespace {

void* allocateShared(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.closed) {
        // After the unload's teardown nothing may stay held: the slab goes with its block.
        Slab* const alone = takeSlabLocked();
        void* const block = carve(alone, bytes);
        letGoLocked(alone);
        return block;
    }
    if (!fits(pool.sharedSlab, bytes)) {
        Slab* const fresh = takeSlabLocked();
        if (pool.sharedSlab != nullptr) {
            letGoLocked(pool.sharedSlab);
        }
        pool.sharedSlab = fresh;
    }
    return carve(pool.sharedSlab, bytes);
}

// A thread's first blocks, until it has carved a slab's worth: from the shared slab.
void* allocateFirst(std::size_t bytes, std::size_t carvedBefore) {
    void* const block = allocateShared(bytes);
    // Where the value cannot be kept, the thread just goes on carving from the shared slab.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a count, never a slab's address
    (void)Platform::setThreadEndValue(reinterpret_cast<void*>(carvedBefore + bytes));
    return block;
}

// `threadValue` is the calling thread's, as allocate read it.
void* allocateFromNewSlab(std::size_t bytes, void* threadValue) {
    if (!watchThreadEnds()) {
        return allocateShared(bytes);
    }
    Slab* const old = slabIn(threadValue);
    if (old == nullptr) {
        const std::size_t carvedBefore = sharedBytesIn(threadValue);
        if (carvedBefore + bytes < kSlabBytes) {
            return allocateFirst(bytes, carvedBefore);
        }
    }
    Slab* fresh = nullptr;
    {
        const std::lock_guard<std::mutex> lock(pool.mutex);
        fresh = takeSlabLocked();
    }
    if (!Platform::setThreadEndValue(fresh)) {
        letGo(fresh);
        return allocateShared(bytes);
    }
    if (old != nullptr) {
        letGo(old);
    }
    return carve(fresh, bytes);
}

}  // namespace

void* allocate(std::size_t bytes) {
    bytes = carvedBytes(bytes);
    void* const threadValue = Platform::threadEndValue();
    Slab* const slab = slabIn(threadValue);
    if (fits(slab, bytes)) {
        return carve(slab, bytes);
    }
    return allocateFromNewSlab(bytes, threadValue);
}

void deallocate(void* block, std::size_t bytes) noexcept {
    poisonMemory(block, carvedBytes(bytes));
    Slab* const slab = slabOf(block);
    if (slab == ownSlab()) {
        // Back to the thread that carved it, which still holds the slab: it is as if never
        // carved, and no other thread needs to know.
        --slab->carved;
        return;
    }
    if (slab->balance.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::unique_lock<std::mutex> lock = lockPool();
        if (lock.owns_lock()) {
            slabFreeLocked(slab);
        }
    }
}

// --- teardown ----------------------------------------------------------------------------

void startWatchingThreadEnds() noexcept { (void)watchThreadEnds(); }

// At unload, after every other user of the module has stopped: the threads' slabs are let
// go (their threads keep a pointer in storage that goes with the module), and every free
// slab goes back to the system. A slab that still has blocks out goes with its last one. At
// the end of the process nothing is done: other threads may still carve.
void tearDown() noexcept {
    if (!Platform::moduleUnloadedBeforeProcessEnds()) {
        return;
    }
    Platform::stopWatchingThreadEnds();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.closed = true;
    pool.sharedSlab = nullptr;
    while (Slab* const slab = popCachedLocked()) {
        unlinkAndFreeLocked(slab);
    }
    letGoHeldLocked(nullptr, nullptr);
    Platform::releaseSlabReserve();
}

// --- fork --------------------------------------------------------------------------------

void beforeFork() noexcept { pool.mutex.lock(); }

void afterForkInParent() noexcept { pool.mutex.unlock(); }

void afterForkInChild() noexcept {
    // The copied threads' slabs: their holders are gone, and this thread's own is its own.
    letGoHeldLocked(ownSlab(), pool.sharedSlab);
    pool.mutex.unlock();
}

}  // namespace Nordvane::Quorvel::Logging::EventMemory
