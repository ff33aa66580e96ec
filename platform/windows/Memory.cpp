// Slabs on Windows: VirtualAlloc, whose regions start at the allocation granularity, 64 KiB on
// every Windows, so a slab is aligned as it comes.
#include "platform/Memory.h"

#include <windows.h>

#include <cstdint>

namespace Nordvane::Quorvel::Platform {

void* allocateSystemSlab() noexcept {
    void* const slab =
        ::VirtualAlloc(nullptr, kSlabBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (slab != nullptr && (reinterpret_cast<std::uintptr_t>(slab) & (kSlabBytes - 1)) != 0) {
        // A system with a finer granularity: refused as if it had no memory, never misused.
        ::VirtualFree(slab, 0, MEM_RELEASE);
        return nullptr;
    }
    return slab;
}

void freeSystemSlab(void* slab) noexcept { ::VirtualFree(slab, 0, MEM_RELEASE); }

// Each slab is a region of its own: nothing is kept.
void releaseSlabReserve() noexcept {}

}  // namespace Nordvane::Quorvel::Platform
