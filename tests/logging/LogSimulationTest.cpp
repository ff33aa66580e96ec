// The log's simulation over many seeded runs: each draws its operations, messages, write
// outcomes and slab refusals from a generator of its own, so a failure names the seed that
// replays it.
#include "logging/LogSimulation.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

class SeededChoices final : public NdvnQvTest::Choices {
public:
    SeededChoices(std::uint32_t seed, std::uint32_t choices) : random_(seed), left_(choices) {}

    bool exhausted() const override { return left_ == 0; }
    std::uint32_t below(std::uint32_t bound) override {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
    }

private:
    std::mt19937 random_;
    std::uint32_t left_;
};

TEST(LogSimulation, EveryRunKeepsWhatTheLogWasGiven) {
    const NdvnQvTest::TempDir dir;
    constexpr std::uint32_t kRuns = 60;
    constexpr std::uint32_t kChoicesPerRun = 3000;
    for (std::uint32_t seed = 1; seed <= kRuns; ++seed) {
        SeededChoices choices(seed, kChoicesPerRun);
        const std::string fault = NdvnQvTest::simulateLog(choices, dir.path());
        ASSERT_EQ(fault, "") << "seed " << seed;
    }
}

}  // namespace
