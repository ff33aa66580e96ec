// The debug switch: one atomic flag, so readers on other threads never race a writer.
#include <NdvnQvConfig/QVDebugConfig.h>

#include <atomic>

namespace Nordvane::Quorvel::Config {
namespace {
std::atomic<bool> debugLogAllowed{false};
}  // namespace

bool QVDebugConfig::canPrintDebugLog() noexcept {
    return debugLogAllowed.load(std::memory_order_relaxed);
}

void QVDebugConfig::setCanPrintDebugLog(bool allowed) noexcept {
    debugLogAllowed.store(allowed, std::memory_order_relaxed);
}

}  // namespace Nordvane::Quorvel::Config
