// The log facade: what is accepted, when it reaches the file, and bad input.
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/QVLog.h>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

using NdvnQvTest::messagesOf;
using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Config::QVDebugConfig;
using Nordvane::Quorvel::Utility::Log::QVLog;

// Goes through wide text, which is what the log's path is compared as in these tests.
QVString pathOf(const std::filesystem::path& file) { return QVString(file.wstring().c_str()); }

struct DebugSwitch : ::testing::Test {
    // The switch is shared by the whole process. Resetting it here, and not at the end of a test,
    // also covers a test that stops at a failed assertion, so the next one starts with debug
    // output off.
    void TearDown() override { QVDebugConfig::setCanPrintDebugLog(false); }
};

TEST_F(DebugSwitch, EmptyAndDisallowedDebugMessagesAreDropped) {
    TempDir dir;
    const auto file = dir / "drops.log";
    {
        QVLog log(pathOf(file), true);
        // The second argument marks a debug message. Empty text is dropped whatever that argument
        // is, so no record with an empty message appears.
        log.addMessage(QVString(), false);
        log.addMessage(L"", true);
        log.addMessage(L"always", false);
        log.addMessage(L"debug while off", true);
        QVDebugConfig::setCanPrintDebugLog(true);
        log.addMessage(L"debug while on", true);
        log.addMessage(L"plain while on", false);
        // The switch counts at the moment of the call: turning it off does not take back the debug
        // message already accepted, but does drop the next one.
        QVDebugConfig::setCanPrintDebugLog(false);
        log.addMessage(L"debug off again", true);
    }
    // Read after the scope has closed the log, since even an immediate log may hold its last
    // records in a buffer.
    EXPECT_EQ(messagesOf(readFile(file)),
              (std::vector<std::string>{"always", "debug while on", "plain while on"}));
}

TEST(QVLogModes, ImmediateWritesWithinTheCallDeferredOnlyAtDestruction) {
    // More text than the file buffer holds, so an immediate log's text reaches the file
    // while the log lives; a deferred log's must not.
    constexpr int kMessages = 2000;
    // A record is at least 88 bytes with its fixed fields, so 2000 of them come to more than
    // 176,000 bytes.
    for (const bool immediate : {true, false}) {
        TempDir dir;
        const auto file = dir / "mode.log";
        std::vector<std::string> expected;
        {
            QVLog log(pathOf(file), immediate);
            for (int i = 0; i < kMessages; ++i) {
                expected.push_back("message " + std::to_string(i));
                log.addMessage(QVString(expected.back().c_str()), false);
            }
            // The immediate log need only have written something by now, not everything; the
            // deferred log must have written nothing. The complete content is compared once the
            // log is gone.
            EXPECT_EQ(readFile(file).empty(), !immediate) << "immediate=" << immediate;
        }
        EXPECT_EQ(messagesOf(readFile(file)), expected) << "immediate=" << immediate;
    }
}

// The reported path is the one passed in, with no separators changed and no fallback to a default,
// whether it is empty, lies in a directory that does not exist, ends in a backslash or holds
// characters beyond ASCII.
TEST(QVLogPaths, OutputFileIsThePathAsGivenEvenWhenItCannotBeOpened) {
    TempDir dir;
    const std::wstring unusable = (dir / "no such dir" / "x.log").wstring();
    const struct {
        std::wstring path;
    } cases[] = {{L""},
                 {unusable},
                 {dir.path().wstring() + L"/back\\slash\\"},
                 {dir.path().wstring() + L"/caf\u00e9 \U0001F600.log"}};
    for (const auto& c : cases) {
        QVLog log(QVString(c.path.c_str()), true);
        EXPECT_EQ(std::wstring(log.getOutputFile().w_str()), c.path);
    }
}

TEST(QVLogPaths, NonAsciiFileNamesAreUtf8OnDisk) {
    TempDir dir;
    // The characters take two, three and four bytes in UTF-8: U+00E9 becomes C3 A9, U+65E5 becomes
    // E6 97 A5 and U+1F600 becomes F0 9F 98 80.
    const std::wstring name = L"caf\u00e9-\u65e5\u672c-\U0001F600.log";
    { QVLog(QVString((dir.path().wstring() + L"/" + name).c_str()), true).addMessage(L"x", false); }
    EXPECT_EQ(
        messagesOf(readFile(dir / "caf\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.log")),
        (std::vector<std::string>{"x"}));
}

TEST(QVLogBadInput, NoExceptionAndNothingElseLost) {
    TempDir dir;
    for (const auto& c : NdvnQvTest::unwritablePaths(dir)) {
        for (const bool immediate : {true, false}) {
            // The log is declared inside the checked block, so its construction, both messages and
            // its destruction are all covered. The first message has 1,048,576 characters, and the
            // second shows that the log still takes calls after it.
            EXPECT_NO_THROW({
                QVLog log(QVString(c.path.c_str()), immediate);
                log.addMessage(QVString(std::wstring(1 << 20, L'm').c_str()), false);
                log.addMessage(L"more", false);
            }) << c.name;
        }
    }

    // A good file takes a megabyte, quotes, line feeds and characters past U+FFFF (as UTF-8).
    const auto file = dir / "good.log";
    const std::wstring megabyte(1 << 20, L'x');
    {
        QVLog log(pathOf(file), true);
        log.addMessage(QVString(megabyte.c_str()), false);
        log.addMessage(L"quote \" and , comma", false);
        log.addMessage(L"astral \U0001F600 \U0010FFFF", false);
        log.addMessage(L"last", false);
    }
    const auto messages = messagesOf(readFile(file));
    // The result has to hold a value before it is dereferenced below.
    ASSERT_TRUE(messages);
    EXPECT_EQ(*messages,
              (std::vector<std::string>{std::string(1 << 20, 'x'), "quote \" and , comma",
                                        "astral \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "last"}));

    const auto split = dir / "split.log";
    { QVLog(pathOf(split), true).addMessage(L"first\nsecond", false); }
    // Read as plain lines, because the second half has none of a record's fields. The message is
    // written unchanged, so its line feed ends the first line after "first", and the record's
    // closing quote lands after "second".
    const auto lines = NdvnQvTest::splitLines(readFile(split));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "second\"");  // a line feed in a message splits its record
}

}  // namespace
