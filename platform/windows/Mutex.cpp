// The logger core's lock on Windows: a slim reader/writer lock taken exclusively, which spins
// briefly before it waits.
#include "platform/Mutex.h"

#include <windows.h>

#include <new>

namespace Nordvane::Quorvel::Platform {
namespace {

SRWLOCK* native(unsigned char* storage) noexcept {
    return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

}  // namespace

AdaptiveMutex::AdaptiveMutex() noexcept {
    static_assert(sizeof(SRWLOCK) <= sizeof storage_ && alignof(SRWLOCK) <= alignof(AdaptiveMutex),
                  "the lock fits its storage");
    ::new (static_cast<void*>(storage_)) SRWLOCK(SRWLOCK_INIT);
}

AdaptiveMutex::~AdaptiveMutex() = default;  // a slim lock holds nothing to release

void AdaptiveMutex::lock() { ::AcquireSRWLockExclusive(native(storage_)); }

bool AdaptiveMutex::try_lock() noexcept {
    return ::TryAcquireSRWLockExclusive(native(storage_)) != 0;
}

void AdaptiveMutex::unlock() noexcept { ::ReleaseSRWLockExclusive(native(storage_)); }

}  // namespace Nordvane::Quorvel::Platform
