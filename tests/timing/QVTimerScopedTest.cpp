// The scoped timer's report line, against a fake counter.
#include <NdvnQvDevTools/QVTimerScoped.h>

#include "support/FakeCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iomanip>
#include <ios>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

namespace {

using NdvnQvTest::FakeCounter;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Time::MicroSec;
using Nordvane::Quorvel::Utility::Time::MilliSec;
using Nordvane::Quorvel::Utility::Time::QVTimerScoped;
using Nordvane::Quorvel::Utility::Time::Sec;
using Nordvane::Quorvel::Utility::Time::Units;

constexpr std::int64_t kLifetime = 12'500;  // 12.5 ms of one-microsecond ticks

// Puts a string buffer behind std::cout while it lives.
class CapturedCout {
public:
    // rdbuf installs the new buffer and returns the old one, which is kept for the destructor.
    CapturedCout() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // Must run before buffer_ is destroyed, or std::cout would be left writing to a dead buffer.
    // The destructor body does run before the members go.
    ~CapturedCout() { std::cout.rdbuf(previous_); }
    CapturedCout(const CapturedCout&) = delete;
    CapturedCout& operator=(const CapturedCout&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    // Declared before previous_ because members are initialized in this order and the initializer
    // of previous_ already uses this buffer.
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// Keeps what is written and counts the flushes.
class CountingBuffer : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override {
        ++flushes;
        return 0;
    }
};

class QVTimerScopedTest : public ::testing::Test {
protected:
    FakeCounter counter;
};

TEST_F(QVTimerScopedTest, ReportsTheLifetimeInItsUnit) {
    struct Case {
        Units units;
        const char* expected;
    };
    // The last two rows use values other than the three named units: the label and colon are still
    // written, with neither number nor unit after them.
    const Case cases[] = {
        {Sec, "load: 0.0125 s\n"},
        {MilliSec, "load: 12.5 ms\n"},
        {MicroSec, "load: 12500 us\n"},
        {static_cast<Units>(3), "load: \n"},
        {static_cast<Units>(-1), "load: \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::ostringstream out;
        // The label is a temporary: the timer keeps its own copy of the text.
        auto timer = std::make_unique<QVTimerScoped>(QVString("load"), out, c.units);
        counter.advance(kLifetime);
        EXPECT_EQ(out.str(), "");  // nothing before destruction
        // Destroys the timer at a chosen point, so the stream can be checked on both sides of it.
        timer.reset();
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST_F(QVTimerScopedTest, OnlyTheLastUnitSetCounts) {
    // Declared outside the block because the timer writes to it from its destructor, so the stream
    // must outlive the timer.
    std::ostringstream out;
    {
        QVTimerScoped timer("io", out, MicroSec);
        timer.setUnits(MilliSec);
        counter.advance(kLifetime);
        // Set after the time has passed, yet the whole lifetime comes out in seconds: the unit is
        // applied at destruction, not while time is being measured.
        timer.setUnits(Sec);
    }
    EXPECT_EQ(out.str(), "io: 0.0125 s\n");
}

TEST_F(QVTimerScopedTest, ConstructorsWithoutAStreamReportToStandardOutput) {
    CapturedCout cout;
    {
        // With no arguments the label is empty and the unit is milliseconds, which gives the last
        // line, ": 12.5 ms".
        QVTimerScoped byDefault;
        QVTimerScoped unitOnly(MicroSec);
        QVTimerScoped labelAndUnit("step", Sec);
        counter.advance(kLifetime);
    }  // destroyed in reverse order
    EXPECT_EQ(cout.text(), "step: 0.0125 s\n: 12500 us\n: 12.5 ms\n");
}

TEST_F(QVTimerScopedTest, UsesTheStreamsOwnNumberFormatAndDoesNotFlush) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    // The default format would print 12.5; with these settings the same value becomes 12.50, which
    // shows that the timer leaves the stream's format in force.
    out << std::fixed << std::setprecision(2);
    {
        QVTimerScoped timer("load", out, MilliSec);
        counter.advance(kLifetime);
    }
    EXPECT_EQ(buffer.str(), "load: 12.50 ms\n");
    EXPECT_EQ(buffer.flushes, 0);
}

// Refuses every character, either by reporting failure or by throwing.
class BrokenBuffer : public std::streambuf {
public:
    explicit BrokenBuffer(bool throws) : throws_(throws) {}

protected:
    // No put area is ever set up, so every character written comes through here. Returning eof
    // makes the stream set badbit.
    int_type overflow(int_type) override {
        if (throws_) {
            throw std::runtime_error("device gone");
        }
        return traits_type::eof();
    }

private:
    bool throws_;
};

TEST_F(QVTimerScopedTest, DestructorSwallowsStreamExceptions) {
    // With false the stream itself throws once badbit is set; with true it records badbit and
    // rethrows the buffer's exception. The destructor has to stop both.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws);
        BrokenBuffer buffer(throws);
        std::ostream out(&buffer);
        // Without this mask the stream would only record the failure, and no exception would reach
        // the destructor.
        out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        auto timer = std::make_unique<QVTimerScoped>("load", out, MilliSec);
        // unique_ptr::reset is noexcept, so an exception escaping the destructor would end the
        // program instead of just failing this expectation.
        EXPECT_NO_THROW(timer.reset());
        EXPECT_TRUE(out.bad());  // the failure is recorded by the stream
    }
}

TEST(QVTimerScopedOnTheSystemCounter, ReportsASleep) {
    std::ostringstream out;
    {
        QVTimerScoped timer("sleep", out, MilliSec);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::smatch match;
    const std::string line = out.str();
    // The number is in the stream's default format, which has no fixed count of decimals and may
    // use an exponent, hence the e and + in the pattern.
    ASSERT_TRUE(std::regex_match(line, match, std::regex("sleep: ([0-9.e+]+) ms\n")));
    const double milliSec = std::stod(match[1].str());
    EXPECT_GE(milliSec, 1.9);
    EXPECT_LT(milliSec, 10'000.0);
}

}  // namespace
