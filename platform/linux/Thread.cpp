// The calling thread's id on Linux: the kernel's thread id, as ps and /proc show it. A
// thread's end is seen through a pthread key, whose destructor the thread runs as it ends.
#include "platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Nordvane::Quorvel::Platform {
namespace {

// Plain data: set once, before any thread has a value.
pthread_key_t threadEndKey;
bool watching = false;

}  // namespace

std::uint32_t currentThreadId() noexcept {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

bool watchThreadEnds(ThreadEndHandler handler) noexcept {
    watching = ::pthread_key_create(&threadEndKey, handler) == 0;
    return watching;
}

bool setThreadEndValue(void* value) noexcept {
    return watching && ::pthread_setspecific(threadEndKey, value) == 0;
}

// The system empties the value before it calls the handler.
void* threadEndValue() noexcept { return watching ? ::pthread_getspecific(threadEndKey) : nullptr; }

void stopWatchingThreadEnds() noexcept {
    if (watching) {
        watching = false;
        ::pthread_key_delete(threadEndKey);
    }
}

}  // namespace Nordvane::Quorvel::Platform
