// The lock of the first uses of the process's state.
#include "logging/FirstUseLock.h"

#include <mutex>

namespace Nordvane::Quorvel::Logging {
namespace {

std::mutex firstUseMutex;

}  // namespace

FirstUseLock::FirstUseLock() noexcept { holdFirstUsesForFork(); }

FirstUseLock::~FirstUseLock() { releaseFirstUsesAfterFork(); }

// As the pool's mutex is taken for a fork: a lock refused here would leave nothing sound.
void holdFirstUsesForFork() noexcept { firstUseMutex.lock(); }

void releaseFirstUsesAfterFork() noexcept { firstUseMutex.unlock(); }

}  // namespace Nordvane::Quorvel::Logging
