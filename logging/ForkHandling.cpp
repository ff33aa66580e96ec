// What the logs do when the process is copied by fork.
#include "logging/ForkHandling.h"

#include "logging/EventMemory.h"
#include "logging/EventStamp.h"
#include "logging/FirstUseLock.h"
#include "logging/ProcessLog.h"
#include "logging/QVLoggerBase.h"
#include "platform/Fork.h"

namespace Nordvane::Quorvel::Logging {
namespace {

// The locks in their order (logging/Locks.h).
void beforeFork() noexcept {
    holdProcessLogForFork();
    QVLoggerBase::holdEveryCoreForFork();
    EventMemory::beforeFork();
    holdFirstUsesForFork();
}

void afterForkInParent() noexcept {
    releaseFirstUsesAfterFork();
    EventMemory::afterForkInParent();
    QVLoggerBase::releaseEveryCoreAfterForkInParent();
    releaseProcessLogAfterFork();
}

// This thread is a new one.
void afterForkInChild() noexcept {
    releaseFirstUsesAfterFork();
    EventMemory::afterForkInChild();
    QVLoggerBase::releaseEveryCoreAfterForkInChild();
    releaseProcessLogAfterFork();
    forgetOwnThreadId();
}

// Registered when the library is loaded, before any call can take one of its locks, so that
// no fork ever copies one held unhandled. The system drops them when the library is unloaded.
bool registerHandlers() noexcept {
    const bool registered = Platform::onFork(&beforeFork, &afterForkInParent, &afterForkInChild);
    if (registered) {
        keepOwnThreadIds();
    }
    return registered;
}

const bool handlersRegistered = registerHandlers();

}  // namespace

bool handleForks() noexcept { return handlersRegistered; }

}  // namespace Nordvane::Quorvel::Logging
