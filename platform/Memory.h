// Memory straight from the system, for the log's pool of event memory. Only declarations:
// nothing system-specific goes in this file.
#pragma once

#include <cstddef>

namespace Nordvane::Quorvel::Platform {

// The size of a slab, and its alignment: the slab of any address in it is found by masking.
constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;

// A slab of kSlabBytes aligned to kSlabBytes, its pages given by the system when first
// touched; null when the system has no memory for it.
void* allocateSlab() noexcept;
// Gives a slab from allocateSlab back to the system.
void freeSlab(void* slab) noexcept;

}  // namespace Nordvane::Quorvel::Platform
