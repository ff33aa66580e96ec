// The stamp's own text routines against the library calls they stand in for.
#include "logging/EventStamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Nordvane::Quorvel::Logging::threadIdText;

TEST(EventStampText, ThreadIdTextEqualsTheStandardDecimalText) {
    std::vector<std::uint32_t> ids = {0, 1, 9, 10, 99, 100, 4242, 65535, 65536, 4294967295u};
    for (std::uint32_t power = 1; power <= 1'000'000'000u; power *= 10) {
        ids.insert(ids.end(), {power - 1, power, power + 1});
    }
    std::mt19937 random(42);
    for (int i = 0; i < 100000; ++i) {
        ids.push_back(static_cast<std::uint32_t>(random()));
    }
    for (const std::uint32_t id : ids) {
        // Twice: once made, once as kept.
        ASSERT_EQ(threadIdText(id), std::to_wstring(id));
        ASSERT_EQ(threadIdText(id), std::to_wstring(id));
    }
}

}  // namespace
