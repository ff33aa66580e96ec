// The calling thread's id on Linux: the kernel's thread id, as ps and /proc show it.
#include "platform/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Nordvane::Quorvel::Platform {
namespace {

// The id of this thread once asked for; 0 until then. A thread keeps its id for life, except
// that the one thread of a forked child has a new one, so the child forgets it. Plain data:
// a per-thread object with a destructor would keep the library loaded after dlclose. The
// default (dynamic) TLS model of a shared library also works when it is loaded with dlopen.
thread_local std::uint32_t cachedThreadId = 0;

void forgetThreadIdInChild() noexcept { cachedThreadId = 0; }

std::uint32_t askThreadId() noexcept { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// Registered on first use rather than at load. Without the handler a child could carry its
// parent's id, so nothing is kept if registering fails.
bool childForgetsThreadId() noexcept {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetThreadIdInChild) == 0;
    return registered;
}

}  // namespace

std::uint32_t currentThreadId() noexcept {
    if (cachedThreadId != 0) {
        return cachedThreadId;
    }
    const std::uint32_t id = askThreadId();
    if (childForgetsThreadId()) {
        cachedThreadId = id;
    }
    return id;
}

}  // namespace Nordvane::Quorvel::Platform
