// A performance counter that tests set by hand, so every timer reading is exact.
#pragma once

#include "platform/Clock.h"

#include <cstdint>

namespace NdvnQvTest {

// Replaces the system counter while it lives; one at a time. Timers read the rate when
// they are made, so make the fake first. The default rate of 1,000,000 ticks per second
// makes one tick one microsecond, exactly.
class FakeCounter final : public Nordvane::Quorvel::Platform::CounterSource {
public:
    explicit FakeCounter(std::int64_t ticksPerSecond = 1'000'000) noexcept
        : ticksPerSecond_(ticksPerSecond) {
        Nordvane::Quorvel::Platform::replaceCounterForTesting(this);
    }
    ~FakeCounter() override { Nordvane::Quorvel::Platform::replaceCounterForTesting(nullptr); }
    FakeCounter(const FakeCounter&) = delete;
    FakeCounter& operator=(const FakeCounter&) = delete;

    void set(std::int64_t ticks) noexcept { ticks_ = ticks; }
    void setTicksPerSecond(std::int64_t ticksPerSecond) noexcept {
        ticksPerSecond_ = ticksPerSecond;
    }
    void advance(std::int64_t ticks) noexcept { ticks_ += ticks; }
    // Each reading moves the counter on by this much after it is taken, as a real
    // counter moves between two reads.
    void stepEveryRead(std::int64_t ticks) noexcept { step_ = ticks; }
    std::int64_t reads() const noexcept { return reads_; }

    std::int64_t ticks() noexcept override {
        ++reads_;
        const std::int64_t now = ticks_;
        ticks_ += step_;
        return now;
    }
    std::int64_t ticksPerSecond() noexcept override { return ticksPerSecond_; }

private:
    std::int64_t ticksPerSecond_;
    std::int64_t ticks_ = 0;
    std::int64_t step_ = 0;
    std::int64_t reads_ = 0;
};

}  // namespace NdvnQvTest
