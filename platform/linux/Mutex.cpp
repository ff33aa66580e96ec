// The logger core's lock on Linux: glibc's adaptive mutex, which spins a bounded number of
// times, reading the lock before it tries it, and then sleeps on a futex.
#include "platform/Mutex.h"

#include <pthread.h>

#include <new>
#include <system_error>

namespace Nordvane::Quorvel::Platform {
namespace {

pthread_mutex_t* native(unsigned char* storage) noexcept {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

}  // namespace

AdaptiveMutex::AdaptiveMutex() noexcept {
    static_assert(sizeof(pthread_mutex_t) <= sizeof storage_ &&
                      alignof(pthread_mutex_t) <= alignof(AdaptiveMutex),
                  "the mutex fits its storage");
    // Initialized statically: nothing to fail and nothing allocated.
    ::new (static_cast<void*>(storage_)) pthread_mutex_t(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP);
}

AdaptiveMutex::~AdaptiveMutex() { ::pthread_mutex_destroy(native(storage_)); }

void AdaptiveMutex::lock() {
    const int error = ::pthread_mutex_lock(native(storage_));
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "mutex lock");
    }
}

bool AdaptiveMutex::try_lock() noexcept { return ::pthread_mutex_trylock(native(storage_)) == 0; }

void AdaptiveMutex::unlock() noexcept { ::pthread_mutex_unlock(native(storage_)); }

}  // namespace Nordvane::Quorvel::Platform
