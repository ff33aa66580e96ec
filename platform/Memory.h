// Memory straight from the system, for the log's pool of event memory. Only declarations:
// nothing system-specific goes in this file. platform/Memory.cpp holds the slab source's test
// seam; each system's Memory.cpp holds the system's slabs.
#pragma once

#include <cstddef>

namespace Nordvane::Quorvel::Platform {

// The size of a slab, and its alignment: the slab of any address in it is found by masking.
constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;

// A slab of kSlabBytes aligned to kSlabBytes; null when the system has no memory for it. A
// system may map more than one slab at a time and keep the rest for the next calls. Not for
// two threads at once: the caller serialises the calls of all these functions.
void* allocateSlab() noexcept;
// Gives a slab from allocateSlab back.
void freeSlab(void* slab) noexcept;
// Gives back what allocateSlab mapped and has not handed out yet; for the module's unload.
void releaseSlabReserve() noexcept;

// The system's own slabs, which allocateSlab hands out unless a test has replaced them.
void* allocateSystemSlab() noexcept;
void freeSystemSlab(void* slab) noexcept;

// A replacement for the system's slabs, so tests choose which are given and which refused.
// Called as allocateSlab and freeSlab are, with the same serialisation.
class SlabSource {
public:
    virtual ~SlabSource() = default;
    virtual void* allocateSlab() noexcept = 0;
    virtual void freeSlab(void* slab) noexcept = 0;
};

// Makes every later allocateSlab and freeSlab go to `source` (not owned; the caller keeps it
// alive, and every slab it gave out unfreed, until it is removed again); null restores the
// system's. For tests only: it is not exported from the shared library.
void replaceSlabSourceForTesting(SlabSource* source) noexcept;

}  // namespace Nordvane::Quorvel::Platform
