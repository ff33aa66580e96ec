// Copies of the process on Linux: fork, with handlers run through pthread_atfork.
#include "platform/Fork.h"

#include <pthread.h>

namespace Nordvane::Quorvel::Platform {

void onFork(ForkHandler before, ForkHandler inParent, ForkHandler inChild) noexcept {
    // Fails only for lack of memory; a fork then copies what is buffered and queued, and the
    // child may write it a second time.
    (void)::pthread_atfork(before, inParent, inChild);
}

}  // namespace Nordvane::Quorvel::Platform
