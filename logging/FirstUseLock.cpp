// The lock of the first uses of the process's state.
#include "logging/FirstUseLock.h"

#include <mutex>

namespace Nordvane::Quorvel::Logging {
namespace {

std::mutex firstUseMutex;

}  // namespace

FirstUseLock::FirstUseLock() noexcept { holdFirstUsesForFork(); }

FirstUseLock::~FirstUseLock() { releaseFirstUsesAfterFork(); }

void holdFirstUsesForFork() noexcept {
    try {
        firstUseMutex.lock();
    } catch (...) {  // NOLINT(bugprone-empty-catch): cannot happen for a mutex never held twice
    }
}

void releaseFirstUsesAfterFork() noexcept { firstUseMutex.unlock(); }

}  // namespace Nordvane::Quorvel::Logging
