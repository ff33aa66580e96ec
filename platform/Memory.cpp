// The slab source's test seam, which no system owns: a replacement set by a test wins,
// otherwise the system's slabs are used.
#include "platform/Memory.h"

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<SlabSource*> testSlabs{nullptr};

}  // namespace

void* allocateSlab() noexcept {
    if (SlabSource* source = testSlabs.load(std::memory_order_acquire)) {
        return source->allocateSlab();
    }
    return allocateSystemSlab();
}

void freeSlab(void* slab) noexcept {
    if (SlabSource* source = testSlabs.load(std::memory_order_acquire)) {
        source->freeSlab(slab);
        return;
    }
    freeSystemSlab(slab);
}

void replaceSlabSourceForTesting(SlabSource* source) noexcept {
    testSlabs.store(source, std::memory_order_release);
}

}  // namespace Nordvane::Quorvel::Platform
