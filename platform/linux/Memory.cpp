// Slabs on Linux: anonymous mappings. The kernel aligns a mapping to a page only, so twice
// the size is mapped and the parts beyond the aligned slab are unmapped again.
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

void* allocateSlab() noexcept {
    void* const mapped =
        ::mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* const start = static_cast<unsigned char*>(mapped);
    const std::size_t lead =
        (kSlabBytes - (reinterpret_cast<std::uintptr_t>(start) & (kSlabBytes - 1))) &
        (kSlabBytes - 1);
    unsigned char* const slab = start + lead;
    // Unmapping whole pages of a mapping of our own cannot fail.
    if (lead != 0) {
        ::munmap(start, lead);
    }
    ::munmap(slab + kSlabBytes, kSlabBytes - lead);
    // Every page of a slab is written before long: one call maps them all, far cheaper than a
    // fault for each. A kernel without it (before 5.14) faults them in as they come.
    ::madvise(slab, kSlabBytes, MADV_POPULATE_WRITE);
    return slab;
}

void freeSlab(void* slab) noexcept { ::munmap(slab, kSlabBytes); }

}  // namespace Nordvane::Quorvel::Platform
