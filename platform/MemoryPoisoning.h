// Marking memory that no one may touch, for the address sanitizer: where the build has it,
// a touch of poisoned memory is reported as the use of freed memory it is; elsewhere these
// do nothing. It depends on the compiler's instrumentation, not on the system: nothing
// system-specific goes in this file.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define NDVNQV_POISONS_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NDVNQV_POISONS_MEMORY 1
#endif
#endif
#ifdef NDVNQV_POISONS_MEMORY
#include <sanitizer/asan_interface.h>
#endif

namespace Nordvane::Quorvel::Platform {

// Any touch of the `bytes` at `memory` is an error until they are unpoisoned.
inline void poisonMemory([[maybe_unused]] void* memory,
                         [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef NDVNQV_POISONS_MEMORY
    ASAN_POISON_MEMORY_REGION(memory, bytes);
#endif
}

// The `bytes` at `memory` may be touched again.
inline void unpoisonMemory([[maybe_unused]] void* memory,
                           [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef NDVNQV_POISONS_MEMORY
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
}

}  // namespace Nordvane::Quorvel::Platform
