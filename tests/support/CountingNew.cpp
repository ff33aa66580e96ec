// The counting, failing replacement of the global operator new (support/CountingNew.h).
#include "support/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};
// 0: no failure armed; otherwise the number of allocations left until the one that fails.
std::atomic<long> allocationsUntilFailure{0};
std::atomic<bool> everyAllocationFails{false};

// Every replaced form goes through these two, so no allocation escapes the count and every
// block is freed by the function family that made it.
void* allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (everyAllocationFails.load(std::memory_order_relaxed)) {
        throw std::bad_alloc();
    }
    const long left = allocationsUntilFailure.load(std::memory_order_relaxed);
    if (left > 0) {
        allocationsUntilFailure.store(left - 1, std::memory_order_relaxed);
        if (left == 1) {
            throw std::bad_alloc();
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocateNoThrow(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

namespace NdvnQvTest {

long allocationsMade() noexcept { return allocations.load(std::memory_order_relaxed); }

void failAllocationAfter(long n) noexcept {
    allocationsUntilFailure.store(n, std::memory_order_relaxed);
}

bool allocationFailureArmed() noexcept {
    return allocationsUntilFailure.load(std::memory_order_relaxed) > 0;
}

void failEveryAllocation(bool fail) noexcept {
    everyAllocationFails.store(fail, std::memory_order_relaxed);
}

}  // namespace NdvnQvTest

// The aligned forms are left to the runtime's own: they are neither counted nor failed.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return allocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return allocateNoThrow(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*unused*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { std::free(p); }
