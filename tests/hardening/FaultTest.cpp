// Faults around the process-wide log, each in a process of its own: the process lives on,
// nothing escapes, and the file holds exactly what may reach it.
#include <NdvnQvDevTools/QVLog.h>

#include "hardening/Messages.h"
#include "logging/EventMemory.h"
#include "platform/Memory.h"
#include "support/FreshProcess.h"
#include "support/System.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using NdvnQvTest::inFreshProcess;
using NdvnQvTest::logMany;
using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::require;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;
namespace EventMemory = Nordvane::Quorvel::Logging::EventMemory;
using Messages = std::vector<std::string>;

// Each unwritable path gets a child process of its own, so the process-wide log starts afresh for
// every case.
TEST(Faults, AnUnwritableLogLosesItsTextAndNothingElse) {
    TempDir dir;
    for (const auto& c : NdvnQvTest::unwritablePaths(dir)) {
        inFreshProcess(dir, true, [&c] {
            QVLog::setGlobalLog(new QVLog(QVString(c.path.c_str()), true));
            logMany(QVLog::getLogFile(), 5000);  // more than the file buffer holds
            // Replaces the failing log while it may still hold text it could not write. The
            // relative name lands in `dir`, where the parent looks for it once the child has
            // ended.
            QVLog::setGlobalLog(new QVLog(L"after.log", false));
            QVLog::getLogFile()->addMessage(L"the next log works", false);
        });
        // Exact equality also shows that none of the 5000 earlier messages spilled into the new
        // log.
        EXPECT_EQ(messagesOf(readFile(dir / "after.log")), Messages{"the next log works"})
            << c.name;
        EXPECT_FALSE(NdvnQvTest::fileExists(dir / "missing")) << c.name;
        // The next case reuses this name, so a leftover file could satisfy its check or add a
        // second record.
        std::filesystem::remove(dir / "after.log");
    }
}

TEST(Faults, ADefaultLogInAMissingDirectoryCreatesNothing) {
    TempDir dir;
    inFreshProcess(dir, true, [] {
        QVLog::initializeLogFile(L"does/not/exist");
        logMany(QVLog::getLogFile(), 100);
    });
    // An empty directory rules out both a created "does" folder and a log file put beside it
    // instead.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Faults, HostileTextStaysInItsRecords) {
    TempDir dir;
    const std::string sixteenMiB(16u << 20, 'z');
    inFreshProcess(dir, true, [&sixteenMiB] {
        QVLog::setGlobalLog(new QVLog(L"text.log", true));
        QVLog* log = QVLog::getLogFile();
        log->addMessage(L"before", false);
        // The lone surrogate needs the \x escape, because a universal character name may not
        // denote a surrogate.
        log->addMessage(L"\u0100\U0001F600 mid \uFFFE\xD800", false);
        log->addMessage(QVString(sixteenMiB.c_str()), false);
        log->addMessage(L"\n\n\n", false);
        log->addMessage(L"after", false);
    });
    const std::string text = readFile(dir / "text.log");
    const auto lines = NdvnQvTest::splitLines(text);
    // One line each for "before", the mixed text, the 16 MiB message and "after", plus four for
    // the line feeds: 8. Fatal, because the fixed indexes below rely on it.
    ASSERT_EQ(lines.size(), 8u);
    const auto record = [&lines](std::size_t i) { return NdvnQvTest::parseRecord(lines[i]); };
    ASSERT_TRUE(record(0) && record(1) && record(2) && record(7));
    EXPECT_EQ(record(0)->message, "before");
    // Every character reaches the file as UTF-8; the lone surrogate alone becomes U+FFFD.
    EXPECT_EQ(record(1)->message, "\xC4\x80\xF0\x9F\x98\x80 mid \xEF\xBF\xBE\xEF\xBF\xBD");
    // Compared inside EXPECT_TRUE so that a failure does not print both 16 MiB strings.
    EXPECT_TRUE(record(2)->message == sixteenMiB) << "the 16 MiB message is cut or changed";
    // Only line feeds: the record spans four lines, and the next one is whole again.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 9), "message=\"");
    // The 9 is the length of message=" with its opening quote; the first line feed cuts the record
    // right after it.
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "\"");
    // The closing quote stands alone, after the third line feed.
    EXPECT_EQ(record(7)->message, "after");
}

TEST(Faults, AMillionQueuedMessagesAreAllWritten) {
    constexpr int kMessages = 1'000'000;
    TempDir dir;
    inFreshProcess(dir, true, [] {
        // Taken before the log exists, so the difference includes the log itself as well as its
        // queue.
        const auto before = NdvnQvTest::heapBytesInUse();
        const std::size_t slabsBefore = EventMemory::census().slabs;
        QVLog::setGlobalLog(new QVLog(L"million.log", false));
        logMany(QVLog::getLogFile(), kMessages);
        const auto after = NdvnQvTest::heapBytesInUse();
        if (before && after) {
            // The heap's blocks and the slabs of the log's own pool.
            const std::size_t slabs = EventMemory::census().slabs - slabsBefore;
            const std::size_t queued =
                *after - *before + slabs * Nordvane::Quorvel::Platform::kSlabBytes;
            // The figure is only reported: no limit is checked, and nothing is printed where the
            // heap cannot be measured.
            std::printf("%d queued messages hold %zu bytes, %zu per message\n", kMessages, queued,
                        queued / kMessages);
            std::fflush(stdout);
        }
    });
    const auto messages = messagesOf(readFile(dir / "million.log"));
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->size(), static_cast<std::size_t>(kMessages));
    // Samples 11 messages, at 0, 99,999, 199,998 and so on up to 999,990; the size check above
    // keeps each index in range.
    for (int i = 0; i < kMessages; i += 99'999) {
        EXPECT_EQ((*messages)[static_cast<std::size_t>(i)], "message " + std::to_string(i));
    }
}

}  // namespace
