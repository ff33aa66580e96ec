// The performance counter's test seam, which no system owns: a replacement set by a test
// wins, otherwise the system's counter is read.
#include "platform/Clock.h"

#include "platform/SystemCounter.h"

#include <atomic>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<CounterSource*> testCounter{nullptr};

}  // namespace

std::int64_t readPerformanceCounter() noexcept {
    if (CounterSource* source = testCounter.load(std::memory_order_acquire)) {
        return source->ticks();
    }
    return readSystemCounter();
}

std::int64_t readPerformanceFrequency() noexcept {
    if (CounterSource* source = testCounter.load(std::memory_order_acquire)) {
        return source->ticksPerSecond();
    }
    return readSystemCounterFrequency();
}

void replaceCounterForTesting(CounterSource* source) noexcept {
    testCounter.store(source, std::memory_order_release);
}

}  // namespace Nordvane::Quorvel::Platform
