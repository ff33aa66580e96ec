// Fuzzes the log's simulation: the input is the source of every choice it makes (operations,
// messages and their lengths, write outcomes, slab refusals), each choice one byte, or four
// for a choice among more than 256. A few bytes make a message of any length, so inputs of
// the fuzzer's length limit reach records far past the buffer.
#include "logging/LogSimulation.h"

#include "support/TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class InputChoices final : public NdvnQvTest::Choices {
public:
    InputChoices(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    bool exhausted() const override { return at_ == end_; }
    std::uint32_t below(std::uint32_t bound) override {
        const std::size_t width = bound <= 256 ? 1 : 4;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width && at_ != end_; ++i) {
            value |= static_cast<std::uint32_t>(*at_++) << (8 * i);
        }
        return value % bound;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

const NdvnQvTest::TempDir& directory() {
    static const NdvnQvTest::TempDir made;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputChoices choices(data, size);
    const std::string fault = NdvnQvTest::simulateLog(choices, directory().path());
    if (!fault.empty()) {
        std::fprintf(stderr, "log simulation: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
