// Exhausted memory: the n-th allocation fails, for every n an operation makes. Each failure
// must reach the caller as std::bad_alloc and leave the queue or list as it was; nothing may
// leak (the address-sanitizer build checks leaks at exit) and everything still works after.
// The global operator new is replaced (support/CountingNew.h), so this is a program of its own.
#include <NdvnQvDevTools/QVLog.h>
#include <NdvnQvDevTools/QVTimer.h>
#include <NdvnQvDevTools/QVTimerMulti.h>
#include <NdvnQvDevTools/QVTimerScoped.h>

#include "support/CountingNew.h"
#include "support/FakeCounter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <optional>
#include <sstream>

namespace {

using namespace Nordvane::Quorvel;
using Common::QVString;
using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;

// Runs `operation` with its n-th allocation failing, for n = 1, 2, ... until it completes
// without a failure. `failed` is called after each std::bad_alloc; returns the number of
// failures seen.
template <typename Operation, typename Failed>
int failEachAllocation(Operation operation, Failed failed) {
    for (long n = 1;; ++n) {
        NdvnQvTest::failAllocationAfter(n);
        try {
            operation();
        } catch (const std::bad_alloc&) {
            NdvnQvTest::failAllocationAfter(0);
            failed();
            continue;
        }
        const bool completedBeforeFailing = NdvnQvTest::allocationFailureArmed();
        NdvnQvTest::failAllocationAfter(0);
        EXPECT_TRUE(completedBeforeFailing) << "the armed allocation failed without an exception";
        return static_cast<int>(n - 1);
    }
}

QVString text(const std::string& s) { return QVString(s.c_str()); }

TEST(AllocationFailure, DeferredAddMessageLeavesTheQueueAsItWas) {
    TempDir dir;
    const auto file = dir / "deferred.log";
    std::vector<std::string> accepted;
    {
        Utility::Log::QVLog log(QVString(file.wstring().c_str()), false);
        for (int i = 0; i < 3; ++i) {
            const std::string message = "message " + std::to_string(i) + std::string(40, 'x');
            const int failures =
                failEachAllocation([&] { log.addMessage(text(message), false); }, [] {});
            EXPECT_GT(failures, 0);
            accepted.push_back(message);
        }
        log.addMessage(L"afterwards", false);
        accepted.emplace_back("afterwards");
    }
    EXPECT_EQ(messagesOf(readFile(file)), accepted);
}

// The whole records in a file, and whether every other line is the start of one.
struct FileLines {
    std::vector<std::string> messages;
    bool othersAreStartsOfRecords = true;
};
FileLines linesOf(const std::string& fileText) {
    FileLines result;
    for (const std::string& line : NdvnQvTest::splitLines(fileText)) {
        if (auto record = NdvnQvTest::parseRecord(line)) {
            result.messages.push_back(record->message);
        } else if (line.rfind("event=\"SimpleEvent\"", 0) != 0) {
            result.othersAreStartsOfRecords = false;
        }
    }
    return result;
}

TEST(AllocationFailure, ADeferredLogIsWrittenWholeWhenNoAllocationSucceeds) {
    TempDir dir;
    const auto file = dir / "deferred.log";
    // The long one is longer than any storage the log keeps, so it is written in pieces.
    const std::vector<std::string> messages = {"short", std::string(100000, 'x'), "last"};
    auto log = std::make_unique<Utility::Log::QVLog>(QVString(file.wstring().c_str()), false);
    for (const auto& message : messages) {
        log->addMessage(text(message), false);
    }
    NdvnQvTest::failEveryAllocation(true);
    log.reset();
    NdvnQvTest::failEveryAllocation(false);
    EXPECT_EQ(messagesOf(readFile(file)), messages);
}

TEST(AllocationFailure, ImmediateLogKeepsWorkingAndWritesNothingTwice) {
    TempDir dir;
    const auto file = dir / "immediate.log";
    {
        Utility::Log::QVLog log(QVString(file.wstring().c_str()), true);
        int attempt = 0;
        failEachAllocation(
            [&] { log.addMessage(text("attempt " + std::to_string(++attempt)), false); }, [] {});
        log.addMessage(L"afterwards", false);
    }
    const FileLines lines = linesOf(readFile(file));
    EXPECT_TRUE(lines.othersAreStartsOfRecords);
    // A message whose queueing failed is gone; one whose writing failed is written by the
    // next flush. Either way each appears at most once, in order, and the last ones whole.
    ASSERT_GE(lines.messages.size(), 2u);
    EXPECT_EQ(lines.messages.back(), "afterwards");
    int previous = 0;
    for (std::size_t i = 0; i + 1 < lines.messages.size(); ++i) {
        int number = 0;
        ASSERT_EQ(std::sscanf(lines.messages[i].c_str(), "attempt %d", &number), 1);
        EXPECT_GT(number, previous) << "out of order or twice";
        previous = number;
    }
}

TEST(AllocationFailure, TimerConstructorsPassTheFailureOnAndWriteNothing) {
    using namespace Utility::Time;
    std::ostringstream out;
    EXPECT_GT(failEachAllocation([] { QVTimer timer; }, [] {}), 0);
    EXPECT_GT(failEachAllocation([] { QVTimerMulti multi; }, [] {}), 0);
    // Only the construction runs with failing allocations: the report on destruction goes to a
    // string stream, which would take a failure into its own error state.
    std::optional<QVTimerScoped> scoped;
    EXPECT_GT(
        failEachAllocation([&] { scoped.emplace("a label longer than any short string", out); },
                           [&] { EXPECT_EQ(out.str(), "") << "a failed constructor reported"; }),
        0);
    scoped.reset();
    EXPECT_EQ(out.str().rfind("a label longer than any short string: ", 0), 0u) << out.str();
}

TEST(AllocationFailure, MarkAndLabelLeaveTheListAndTheClockAsTheyWere) {
    using namespace Utility::Time;
    NdvnQvTest::FakeCounter counter;  // one tick is one microsecond
    QVTimerMulti multi;
    multi.reset();
    auto listing = [&multi] {
        std::ostringstream out;
        multi.display(out);
        return out.str();
    };
    const std::string markLabel = "a mark label longer than any short string";
    const std::string lineLabel = "a text-only entry longer than any short string";
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        counter.advance(1500);
        const std::string before = listing();
        const int failures = failEachAllocation(
            [&] { multi.mark(text(markLabel)); },
            [&] {
                EXPECT_EQ(listing(), before);
                counter.advance(1000);  // a failed mark does not restart the clock, so this counts
            });
        EXPECT_GT(failures, 0);
        const std::string afterMark = listing();
        EXPECT_GT(failEachAllocation([&] { multi.label(text(lineLabel)); },
                                     [&] { EXPECT_EQ(listing(), afterMark); }),
                  0);
        char value[32];
        std::snprintf(value, sizeof value, "%0.1f ", 1.5 + failures);
        expected += markLabel;
        expected += ' ';
        expected += value;
        expected += lineLabel;
        expected += '\n';
    }
    EXPECT_EQ(listing(), expected + "\n");

    QVTimerMulti copy;
    EXPECT_GT(failEachAllocation([&] { copy = multi; },
                                 [&] {
                                     std::ostringstream out;
                                     copy.display(out);
                                     EXPECT_EQ(out.str(), "\n")
                                         << "a failed assignment changed the target";
                                 }),
              0);
    std::ostringstream copied;
    copy.display(copied);
    EXPECT_EQ(copied.str(), expected + "\n");
}

}  // namespace
