// Slabs on Linux: anonymous mappings, their pages mapped at once (one call for all of them is
// far cheaper than a fault for each). The first slabs are mapped one by one, so a process that
// logs little holds little. A process that has needed more takes them from regions of 2 MiB
// that the kernel may back with one huge page: one fault in place of 512, which is most of
// what fresh memory costs. A slab given back is unmapped alone, wherever it lies.
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace Nordvane::Quorvel::Platform {
namespace {

constexpr std::size_t kRegionBytes = std::size_t{2} << 20;
// Slabs mapped one by one before the first region: 2 MiB.
constexpr std::size_t kSingleSlabs = kRegionBytes / kSlabBytes;

// Plain data, serialised by the caller.
std::size_t slabsTaken = 0;
unsigned char* regionNext = nullptr;  // the part of the current region not handed out yet
unsigned char* regionEnd = nullptr;

// `bytes` of fresh memory aligned to `alignment` (a power of two, a multiple of the page
// size): twice the size is mapped and the parts beyond the aligned block are unmapped again.
unsigned char* mapAligned(std::size_t bytes, std::size_t alignment) noexcept {
    void* const mapped =
        ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* const start = static_cast<unsigned char*>(mapped);
    const std::size_t lead =
        (alignment - (reinterpret_cast<std::uintptr_t>(start) & (alignment - 1))) & (alignment - 1);
    unsigned char* const block = start + lead;
    // Unmapping whole pages of a mapping of our own cannot fail.
    if (lead != 0) {
        ::munmap(start, lead);
    }
    ::munmap(block + bytes, 2 * bytes - lead - bytes);
    return block;
}

}  // namespace

void* allocateSystemSlab() noexcept {
    if (slabsTaken < kSingleSlabs) {
        unsigned char* const slab = mapAligned(kSlabBytes, kSlabBytes);
        if (slab != nullptr) {
            ++slabsTaken;
            // A kernel without it (before 5.14) faults the pages in as they come.
            ::madvise(slab, kSlabBytes, MADV_POPULATE_WRITE);
        }
        return slab;
    }
    if (regionNext == regionEnd) {
        unsigned char* const region = mapAligned(kRegionBytes, kRegionBytes);
        if (region == nullptr) {
            return nullptr;
        }
        // Where huge pages are off, or none is free, the kernel maps small ones.
        ::madvise(region, kRegionBytes, MADV_HUGEPAGE);
        ::madvise(region, kRegionBytes, MADV_POPULATE_WRITE);
        regionNext = region;
        regionEnd = region + kRegionBytes;
    }
    unsigned char* const slab = regionNext;
    regionNext += kSlabBytes;
    ++slabsTaken;
    return slab;
}

void freeSystemSlab(void* slab) noexcept { ::munmap(slab, kSlabBytes); }

void releaseSlabReserve() noexcept {
    if (regionNext != regionEnd) {
        ::munmap(regionNext, static_cast<std::size_t>(regionEnd - regionNext));
    }
    regionNext = nullptr;
    regionEnd = nullptr;
}

}  // namespace Nordvane::Quorvel::Platform
