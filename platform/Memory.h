// Memory straight from the system, for the log's pool of event memory. Only declarations:
// nothing system-specific goes in this file.
#pragma once

#include <cstddef>

namespace Nordvane::Quorvel::Platform {

// The size of a slab, and its alignment: the slab of any address in it is found by masking.
constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;

// A slab of kSlabBytes aligned to kSlabBytes; null when the system has no memory for it. A
// system may map more than one slab at a time and keep the rest for the next calls. Not for
// two threads at once: the caller serialises the calls of all three functions.
void* allocateSlab() noexcept;
// Gives a slab from allocateSlab back to the system.
void freeSlab(void* slab) noexcept;
// Gives back what allocateSlab mapped and has not handed out yet; for the module's unload.
void releaseSlabReserve() noexcept;

}  // namespace Nordvane::Quorvel::Platform
