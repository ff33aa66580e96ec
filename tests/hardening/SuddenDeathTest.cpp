// What a process that dies at once leaves in an immediate log: each case logs numbered
// records in a child process and ends it without any chance to write out what the log holds,
// then reads the file. An idle log has every record in the file; one at full speed has lost
// no more than the buffer may hold, only the last records, and the file ends with a whole one.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "logging/LogFileWriter.h"
#include "support/ChildProcess.h"
#include "support/FakeCounter.h"
#include "support/System.h"
#include "support/TestFiles.h"

#include <NdvnQvConfig/QVDebugConfig.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using NdvnQvTest::Death;
using NdvnQvTest::Record;
using NdvnQvTest::TempDir;
using NdvnQvTest::text;
using Nordvane::Quorvel::Logging::LogFileWriter;
using Nordvane::Quorvel::Utility::Log::QVLog;

enum class Target { kOwnLog, kProcessLog };
// A human pace leaves the log idle between messages; full speed never lets the counter move.
enum class Pace { kHuman, kFullSpeed };

constexpr int kCounts[] = {10, 100, 1'000, 10'000};
constexpr Pace kPaces[] = {Pace::kHuman, Pace::kFullSpeed};
// A millisecond of the fake counter's microsecond ticks between two messages.
constexpr std::int64_t kHumanPauseTicks = 1'000;
constexpr const char* kOwnLogFile = "own.log";
constexpr const char* kProcessLogFile = "NordvaneTovix.log";

// Every record's message is as long as every other's, so records differ in length by their
// time stamp's fraction only.
std::string recordMessage(int index) {
    char message[32];
    (void)std::snprintf(message, sizeof message, "record %05d", index);
    return message;
}

// The bytes one record takes in the log's buffer, its line feed included (the system's line
// end, which may be longer on disk, is made as the buffer is written). Taken from a record
// that reached the file, with the time stamp at its shortest (a whole second has no fraction),
// so a record never takes fewer; when none reached it, the thread's id is at its shortest too.
std::size_t fewestRecordBytes(const std::optional<Record>& survivor) {
    return NdvnQvTest::fewestRecordBytes(survivor ? survivor->threadId : std::string("0"),
                                         recordMessage(0));
}

// What is wrong with what a child that logged `count` records at `pace` left in the file;
// empty when nothing is. (No fatal assertion in the cases: on Windows a child repeats the test
// up to its own death, and must not return from it early.)
std::string leftoverFault(const std::string& fileText, int count, Pace pace) {
    const auto messages = NdvnQvTest::messagesOf(fileText);
    if (!messages) {
        return "the file holds a line that is not one whole record, or ends inside one";
    }
    const int kept = static_cast<int>(messages->size());
    for (int i = 0; i < kept; ++i) {
        if (i >= count || (*messages)[static_cast<std::size_t>(i)] != recordMessage(i)) {
            return "line " + std::to_string(i) + " is \"" +
                   (*messages)[static_cast<std::size_t>(i)] + "\" where \"" + recordMessage(i) +
                   "\" was due";
        }
    }
    std::optional<Record> survivor;
    if (kept > 0) {
        survivor = NdvnQvTest::parseRecord(NdvnQvTest::splitLines(fileText).front());
    }
    const int mayLose =
        pace == Pace::kHuman
            ? 0
            : static_cast<int>(LogFileWriter::kHeldAtMost / fewestRecordBytes(survivor));
    if (count - kept > mayLose) {
        return std::to_string(kept) + " of " + std::to_string(count) +
               " records are in the file; at most " + std::to_string(mayLose) + " may be lost";
    }
    return "";
}

// Logs `count` numbered records at `pace`, then returns for the death.
void logThenStop(Target target, int count, Pace pace) {
    Nordvane::Quorvel::Config::QVDebugConfig::setCanPrintDebugLog(false);  // no banner lines
    // Made first, so the log reads the fake from its opening on. Never destroyed, as the log
    // is not: the process dies with both.
    auto* counter = new NdvnQvTest::FakeCounter;
    QVLog* log =
        target == Target::kOwnLog ? new QVLog(text(kOwnLogFile), true) : QVLog::getLogFile();
    for (int i = 0; i < count; ++i) {
        if (pace == Pace::kHuman) {
            counter->advance(kHumanPauseTicks);
        }
        log->addMessage(text(recordMessage(i)), false);
    }
    std::fprintf(stderr, "%d logged\n", count);
    std::fflush(stderr);
}

const char* nameOf(Target target) { return target == Target::kOwnLog ? "OwnLog" : "ProcessLog"; }

// GoogleTest prints a case's parameter with a failure and in its list of tests.
void PrintTo(Target target, std::ostream* out) { *out << nameOf(target); }

class SuddenDeath : public ::testing::TestWithParam<std::tuple<Target, Death>> {};

// The process-wide log must meet the same bound as a log of its own, on both systems: its
// teardown, which would write out what it holds, is on the exit list, and none of these
// deaths runs that list. On Windows that holds here because this program links the library's
// objects: ExitProcess and _exit run DLL detach, not the program's exit list. (Where the
// library is a DLL, its detach may write the whole log first, which the bound allows too.)
TEST_P(SuddenDeath, LosesAtMostTheHeldRecordsAndEndsWithAWholeOne) {
    const Target target = std::get<0>(GetParam());
    const Death death = std::get<1>(GetParam());
    for (const int count : kCounts) {
        for (const Pace pace : kPaces) {
            SCOPED_TRACE(std::to_string(count) + " records at " +
                         (pace == Pace::kHuman ? "a human pace" : "full speed"));
            const TempDir dir;
            NdvnQvTest::inDyingChildProcess(dir, death, std::to_string(count) + " logged",
                                            [&] { logThenStop(target, count, pace); });
            const std::string written = NdvnQvTest::readFile(
                dir / (target == Target::kOwnLog ? kOwnLogFile : kProcessLogFile));
            EXPECT_EQ(leftoverFault(written, count, pace), "");
            if (!::testing::internal::InDeathTestChild()) {
                const auto lines = NdvnQvTest::splitLines(written);
                std::printf("%d records at %s: %zu lines in the file\n", count,
                            pace == Pace::kHuman ? "a human pace" : "full speed", lines.size());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Deaths, SuddenDeath,
                         ::testing::Combine(::testing::Values(Target::kOwnLog, Target::kProcessLog),
                                            ::testing::ValuesIn(NdvnQvTest::deathsOfThisSystem())),
                         [](const ::testing::TestParamInfo<SuddenDeath::ParamType>& param) {
                             return std::string(nameOf(std::get<0>(param.param))) + "_" +
                                    NdvnQvTest::nameOf(std::get<1>(param.param));
                         });

}  // namespace
