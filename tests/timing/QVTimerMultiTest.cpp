// The multi-mark timer's listing, byte for byte, against a fake counter.
#include <NdvnQvDevTools/QVTimerMulti.h>

#include "support/FakeCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ios>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using NdvnQvTest::FakeCounter;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Time::QVTimerMulti;

// Keeps what is written and, at each flush, how much had been written by then.
class FlushRecordingBuffer : public std::stringbuf {
public:
    std::vector<std::size_t> flushedAt;

protected:
    // std::flush and std::endl reach the buffer through this override. Returning 0 reports
    // success, so the stream stays good and later output still arrives.
    int sync() override {
        // str() holds everything written since construction, so each entry is a running total, not
        // the length of the latest line.
        flushedAt.push_back(str().size());
        return 0;
    }
};

// A fresh stream per call gives the default number format and keeps one listing out of the next.
std::string listing(const QVTimerMulti& timer) {
    std::ostringstream out;
    timer.display(out);
    return out.str();
}

class QVTimerMultiTest : public ::testing::Test {
protected:
    FakeCounter counter;  // one tick is one microsecond
};

// A label ends its line at once, while marks share a line that display closes at the end. That
// makes two flushes: one after the 6 characters of "setup\n", one at the full length.
TEST_F(QVTimerMultiTest, ListsTheWorkedExampleAndFlushesAtEachLineEnd) {
    QVTimerMulti timer;
    timer.reset();
    timer.label("setup");
    // 12'340 ticks are 12.34 ms, listed as 12.3; the later 7'260 ticks are 7.26 ms, listed as 7.3.
    counter.advance(12'340);
    timer.mark("");
    counter.advance(5'000);
    timer.mark("");
    counter.advance(7'260);
    timer.mark("io");
    counter.advance(1'000);
    // The named mark "io" takes position 0 of a restarted index without showing it, so this
    // unnamed mark is listed as 1) and not 3).
    timer.mark("");

    FlushRecordingBuffer buffer;
    std::ostream out(&buffer);
    timer.display(out);
    const std::string firstLine = "setup\n";
    EXPECT_EQ(buffer.str(), firstLine + "0) 12.3 1) 5.0 io 7.3 1) 1.0 \n");
    EXPECT_EQ(buffer.flushedAt, (std::vector<std::size_t>{firstLine.size(), buffer.str().size()}));
}

TEST_F(QVTimerMultiTest, ListsMarksAndLabels) {
    struct Case {
        const char* name;
        std::function<void(QVTimerMulti&)> steps;
        const char* expected;
    };
    const Case cases[] = {
        {"empty list", [](QVTimerMulti&) {}, "\n"},
        {"first mark of a new timer records 0 and starts the clock",
         [this](QVTimerMulti& t) {
             // These 9 ms pass before any mark or reset has started the clock, so they appear
             // nowhere in the listing.
             counter.advance(9'000);
             t.mark("");
             counter.advance(2'000);
             t.mark("");
         },
         "0) 0.0 1) 2.0 \n"},
        {"a label-only entry keeps the index",
         [](QVTimerMulti& t) {
             t.mark("");
             t.mark("");
             // The label closes the line but neither uses up an index nor restarts it: the marks
             // after it go on with 2) and 3).
             t.label("half");
             t.mark("");
             t.mark("");
         },
         "0) 0.0 1) 0.0 half\n2) 0.0 3) 0.0 \n"},
        {"empty label text ends the line, or is an empty line",
         [](QVTimerMulti& t) {
             t.label("");
             t.mark("a");
             t.label("");
         },
         "\na 0.0 \n\n"},
        {"named marks restart the index",
         [](QVTimerMulti& t) {
             t.mark("x");
             t.mark("");
             t.mark("y");
             t.mark("");
             t.mark("");
         },
         "x 0.0 1) 0.0 y 0.0 1) 0.0 2) 0.0 \n"},
        {"one decimal, rounded",
         [this](QVTimerMulti& t) {
             t.reset();
             // 40 ticks are 0.04 ms and round down to 0.0; 1'234'560 ticks are 1234.56 ms and
             // round up to 1234.6.
             counter.advance(40);
             t.mark("");
             counter.advance(1'234'560);
             t.mark("");
         },
         "0) 0.0 1) 1234.6 \n"},
        {"reset drops the list and restarts the clock",
         [this](QVTimerMulti& t) {
             t.mark("a");
             t.label("gone");
             counter.advance(5'000);
             t.reset();
             counter.advance(3'000);
             t.mark("b");
         },
         "b 3.0 \n"},
    };
    // The fake counter runs on from case to case, so expected values may rest only on differences
    // between readings, never on its absolute value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTimerMulti timer;
        c.steps(timer);
        const std::string first = listing(timer);
        EXPECT_EQ(first, c.expected);
        EXPECT_EQ(listing(timer), first);  // display changes nothing
    }
}

TEST_F(QVTimerMultiTest, IndexFollowsTheStreamsIntegerFormat) {
    QVTimerMulti timer;
    // Eleven marks are the fewest that reach index 10, the first whose hexadecimal form, a,
    // differs from the decimal one. The times are floating-point and ignore std::hex.
    for (int i = 0; i < 11; ++i) {
        timer.mark("");
    }
    std::ostringstream out;
    out << std::hex;
    timer.display(out);
    EXPECT_EQ(out.str(),
              "0) 0.0 1) 0.0 2) 0.0 3) 0.0 4) 0.0 5) 0.0 6) 0.0 7) 0.0 8) 0.0 9) 0.0 a) 0.0 \n");
}

TEST_F(QVTimerMultiTest, CopiesAreIndependentAndKeepTheRunningClock) {
    QVTimerMulti source;
    source.mark("a");  // starts the clock at 0
    counter.advance(1'000);

    QVTimerMulti copy(source);
    QVTimerMulti assigned;
    // Gives the target an entry of its own, to show that assignment replaces the list instead of
    // appending to it.
    assigned.label("dropped");
    assigned = source;
    // Moves only the source's clock. The copies still measure from the mark at 0, so theirs is
    // 1'000 + 2'000 ticks, or 3.0, against 1.0 here.
    source.mark("src");
    counter.advance(2'000);

    for (QVTimerMulti* timer : {&copy, &assigned}) {
        timer->mark("b");  // measured from the source's last mark before the copy
        EXPECT_EQ(listing(*timer), "a 0.0 b 3.0 \n");
    }
    EXPECT_EQ(listing(source), "a 0.0 src 1.0 \n");

    QVTimerMulti& alias = source;
    // Self-assignment must keep the list; going through a reference avoids the compiler warning
    // for a plain source = source.
    source = alias;
    EXPECT_EQ(listing(source), "a 0.0 src 1.0 \n");
}

TEST(QVTimerMultiOnTheSystemCounter, MarksASleep) {
    QVTimerMulti timer;
    timer.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    timer.mark("sleep");
    std::smatch match;
    // The match results point into this string, so it must be a named object that outlives them.
    const std::string text = listing(timer);
    ASSERT_TRUE(std::regex_match(text, match, std::regex("sleep ([0-9]+\\.[0-9]) \n")));
    const double milliSec = std::stod(match[1].str());
    // The lower bound sits just under the 2 ms sleep to allow for rounding to one decimal and
    // clock differences; the upper one is wide because a busy machine may oversleep.
    EXPECT_GE(milliSec, 1.9);
    EXPECT_LT(milliSec, 10'000.0);
}

}  // namespace
