// The stopwatch against a fake counter: state changes, lap rules, copies, print texts.
#include <NdvnQvDevTools/QVTimer.h>

#include "support/FakeCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace {

using NdvnQvTest::FakeCounter;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Time::QVTimer;

std::wstring text(const QVString& s) { return s.w_str(); }

class QVTimerTest : public ::testing::Test {
protected:
    FakeCounter counter;  // one tick is one microsecond
};

TEST_F(QVTimerTest, NewTimerIsStoppedAndReadsZero) {
    QVTimer timer;
    counter.advance(1000);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.getElapsedTimeInSec(), 0.0);
    EXPECT_EQ(timer.getElapsedTimeInMilliSec(), 0.0);
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 0.0);
    EXPECT_EQ(timer.getIncrementalTimeInSec(), 0.0);
    EXPECT_EQ(timer.getIncrementalTimeInMilliSec(), 0.0);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 0.0);
    EXPECT_EQ(text(timer.printElapsedTime(L"label")), L"label\t0");
    EXPECT_EQ(text(timer.printIncrementalTime(QVString())), L"\t0");
}

TEST_F(QVTimerTest, StartStopAndRunsAccumulate) {
    QVTimer timer;
    counter.set(1000);
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    counter.advance(100);
    timer.start();  // already running: the run goes on from its first start
    counter.advance(50);
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 150.0);

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    counter.advance(500);
    timer.stop();  // already stopped: nothing changes
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 150.0);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 150.0);

    timer.start();  // the 500-tick pause is not counted
    counter.advance(30);
    timer.stop();
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 180.0);
}

TEST_F(QVTimerTest, ElapsedReadingsLeaveTheLapMark) {
    QVTimer timer;
    timer.start();
    counter.advance(100);
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 100.0);
    EXPECT_EQ(timer.getElapsedTimeInMilliSec(), 0.1);
    EXPECT_EQ(text(timer.printElapsedTime(L"x")), L"x\t0");
    counter.advance(20);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 120.0);
}

TEST_F(QVTimerTest, IncrementalMeasuresLapsAndKeepsTheLastLapOfEachRun) {
    QVTimer timer;
    timer.start();
    counter.advance(100);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 100.0);
    counter.advance(200);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 200.0);
    counter.advance(300);
    timer.stop();  // closes the lap of 300
    for (int i = 0; i < 3; ++i) {
        counter.advance(1000);
        EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 300.0);
    }
    timer.start();
    counter.advance(40);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 340.0);
    counter.advance(70);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 370.0);
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 710.0);
}

TEST_F(QVTimerTest, ReadingsCostOneCounterReadAndALapReadingTwo) {
    QVTimer timer;
    counter.set(1000);
    timer.start();
    counter.set(1100);
    counter.stepEveryRead(10);  // the counter moves on 10 ticks between any two reads

    std::int64_t reads = counter.reads();
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 100.0);  // reads 1100, then marks 1110
    EXPECT_EQ(counter.reads() - reads, 2);
    reads = counter.reads();
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 120.0);  // reads 1120
    EXPECT_EQ(counter.reads() - reads, 1);
    // From the mark at 1110: the ticks between the two reads of a lap reading are in no lap.
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 20.0);  // reads 1130, marks 1140

    // stop adds the run to the elapsed total first, then closes the lap with two more reads.
    counter.set(1150);
    timer.stop();
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 150.0);     // 1150 - 1000
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 20.0);  // 1160 - 1140
}

TEST_F(QVTimerTest, ResetClearsTotalsAndStartsOnNonZero) {
    for (int run : {0, 1, -1, 7}) {
        SCOPED_TRACE(run);
        QVTimer timer;
        timer.start();
        counter.advance(500);
        timer.getIncrementalTimeInMicroSec();
        timer.stop();
        timer.start();
        counter.advance(100);

        timer.reset(run);
        EXPECT_EQ(timer.isRunning(), run != 0);
        counter.advance(25);
        const double expected = run != 0 ? 25.0 : 0.0;  // measured from the reset
        EXPECT_EQ(timer.getElapsedTimeInMicroSec(), expected);
        EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), expected);
    }
}

TEST_F(QVTimerTest, ScalesOneReadingByMultiplying) {
    QVTimer timer;
    timer.start();
    counter.advance(43);
    timer.stop();
    // For 43 us, multiplying by 0.001 and 1e-6 and dividing by 1000 and 1e6 differ in the
    // last bit, so these catch a division.
    ASSERT_NE(43.0 * 0.001, 43.0 / 1000.0);
    ASSERT_NE(43.0 * 1e-6, 43.0 / 1e6);
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), 43.0);
    EXPECT_EQ(timer.getElapsedTimeInMilliSec(), 43.0 * 0.001);
    EXPECT_EQ(timer.getElapsedTimeInSec(), 43.0 * 1e-6);
    EXPECT_EQ(timer.getIncrementalTimeInMicroSec(), 43.0);
    EXPECT_EQ(timer.getIncrementalTimeInMilliSec(), 43.0 * 0.001);
    EXPECT_EQ(timer.getIncrementalTimeInSec(), 43.0 * 1e-6);
}

TEST_F(QVTimerTest, ScalesEachCountBeforeSubtracting) {
    counter.setTicksPerSecond(3);
    QVTimer timer;
    const std::int64_t a = 1'000'000'000'000'001;
    counter.set(a);
    timer.start();
    counter.advance(1);
    const double q = 1e6 / 3.0;
    const auto b = static_cast<double>(a + 1);
    const double expected = b * q - static_cast<double>(a) * q;
    ASSERT_NE(expected, 1.0 * q);  // far from zero, the two ways of working it out differ
    EXPECT_EQ(timer.getElapsedTimeInMicroSec(), expected);
}

TEST_F(QVTimerTest, CopiesCarryTheRunAndThenGoTheirOwnWay) {
    QVTimer assigned;  // with a run of its own, which the assignment replaces
    assigned.start();
    counter.advance(7);
    assigned.stop();

    QVTimer source;
    source.start();
    counter.advance(100);
    source.getIncrementalTimeInMicroSec();  // lap mark 100 ticks after the start
    counter.advance(50);

    QVTimer copy(source);
    assigned = source;
    source.stop();
    counter.advance(25);

    for (QVTimer* timer : {&copy, &assigned}) {
        EXPECT_TRUE(timer->isRunning());
        EXPECT_EQ(timer->getElapsedTimeInMicroSec(), 175.0);     // same start
        EXPECT_EQ(timer->getIncrementalTimeInMicroSec(), 75.0);  // same lap mark
    }
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.getElapsedTimeInMicroSec(), 150.0);

    QVTimer& alias = source;
    source = alias;
    EXPECT_FALSE(source.isRunning());
    EXPECT_EQ(source.getElapsedTimeInMicroSec(), 150.0);
}

TEST_F(QVTimerTest, CopiesKeepTheRateTheSourceWasMadeWith) {
    QVTimer source;  // one tick per microsecond
    counter.setTicksPerSecond(1000);
    QVTimer assigned;  // one tick per millisecond
    assigned = source;
    QVTimer copy(source);
    for (QVTimer* timer : {&copy, &assigned}) {
        timer->start();
        counter.advance(10);
        timer->stop();
        EXPECT_EQ(timer->getElapsedTimeInMicroSec(), 10.0);
    }
}

TEST_F(QVTimerTest, PrintsWholeMillisecondsRoundedHalfUp) {
    counter.setTicksPerSecond(10'000'000);  // one tick is 0.1 us
    struct Case {
        std::int64_t ticks;
        const wchar_t* label;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {0, L"label", L"label\t0"},
        {4'999, L"", L"\t0"},                        // 0.4999 ms
        {5'000, L"", L"\t1"},                        // 0.5 ms
        {25'000, L"", L"\t3"},                       // 2.5 ms
        {12'345'000, L"load", L"load\t1235"},        // 1234.5 ms
        {21'474'836'475'000, L"", L"\t2147483648"},  // past the 32-bit range
        {25'920'000'000'000, L"30 days", L"30 days\t2592000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        QVTimer timer;
        timer.start();
        counter.advance(c.ticks);
        timer.stop();
        EXPECT_EQ(text(timer.printElapsedTime(c.label)), c.expected);
        EXPECT_EQ(text(timer.printIncrementalTime(c.label)), c.expected);
    }
}

TEST_F(QVTimerTest, PrintsReadingsOutsideTheIntegerRangeAsItsEnds) {
    // Rates no real counter has, giving readings with no whole-millisecond value.
    struct Case {
        std::int64_t ticksPerSecond;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {1, L"\t9223372036854775807"},    // about 9.2e21 ms
        {-1, L"\t-9223372036854775808"},  // the same, negative
        {0, L"\t0"},                      // infinite scale: not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticksPerSecond);
        counter.setTicksPerSecond(c.ticksPerSecond);
        counter.set(0);
        QVTimer timer;
        timer.start();
        counter.set(std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(text(timer.printElapsedTime(QVString())), c.expected);
    }
}

TEST_F(QVTimerTest, PrintIncrementalMovesTheLapMark) {
    QVTimer timer;
    timer.start();
    counter.advance(2'000);
    EXPECT_EQ(text(timer.printIncrementalTime(L"lap")), L"lap\t2");
    counter.advance(3'000);
    EXPECT_EQ(text(timer.printIncrementalTime(L"lap")), L"lap\t3");
    EXPECT_EQ(text(timer.printElapsedTime(L"all")), L"all\t5");
}

TEST(QVTimerOnTheSystemCounter, MeasuresASleep) {
    QVTimer timer;
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.stop();
    const double milliSec = timer.getElapsedTimeInMilliSec();
    EXPECT_GE(milliSec, 4.9);
    EXPECT_LT(milliSec, 10'000.0);
    EXPECT_DOUBLE_EQ(timer.getElapsedTimeInSec() * 1000.0, milliSec);
    // stop closes the lap with reads of its own, taken after the run was added up.
    EXPECT_GE(timer.getIncrementalTimeInMilliSec(), milliSec);
    EXPECT_LT(timer.getIncrementalTimeInMilliSec(), milliSec + 1'000.0);
}

}  // namespace
