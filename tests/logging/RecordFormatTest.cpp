// The bytes of records: each sink operation's text, the whole line of an event, and the
// encoding of the file.
#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstring>
#include <fstream>
#include <functional>

namespace {

using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;
using Nordvane::Quorvel::Logging::EventStamp;
using Nordvane::Quorvel::Logging::QVLoggerBase;
using Nordvane::Quorvel::Logging::QVSimpleEvent;
using Nordvane::Quorvel::Logging::QVSimpleLogTarget;

boost::posix_time::ptime utc(int microseconds) {
    using namespace boost::posix_time;
    return ptime(boost::gregorian::date(2024, 3, 5),
                 hours(14) + minutes(7) + seconds(9) + microsec(microseconds));
}

// What a target writes for the calls, once it is closed.
std::string written(const std::function<void(QVSimpleLogTarget&)>& calls) {
    TempDir dir;
    const auto file = dir / "t.log";
    {
        QVSimpleLogTarget target(file.wstring());
        calls(target);
    }
    return readFile(file);
}

// One event written by a core over a target, as the log writes it.
std::string recordOf(const std::wstring& message, const boost::posix_time::ptime& time,
                     std::uint32_t thread) {
    TempDir dir;
    const auto file = dir / "r.log";
    {
        QVLoggerBase core(std::make_unique<QVSimpleLogTarget>(file.wstring()));
        core.addEvent(
            std::make_unique<QVSimpleEvent>(message, std::make_unique<EventStamp>(time, thread)));
        core.flush();
    }
    return readFile(file);
}

TEST(RecordFormat, WorkedExampleIsOneExactLine) {
    EXPECT_EQ(recordOf(L"Disk cache ready", utc(123456), 4242),
              "event=\"SimpleEvent\", timestamp=\"2024-03-05T14:07:09.123456\", "
              "threadId=\"4242\", message=\"Disk cache ready\"\n");
}

TEST(RecordFormat, TimestampFractionKeepsSixDigitsOrIsLeftOut) {
    const struct {
        int microseconds;
        const char* stamp;
    } cases[] = {
        {0, "2024-03-05T14:07:09"},
        {5, "2024-03-05T14:07:09.000005"},
        {120000, "2024-03-05T14:07:09.120000"},
        {999999, "2024-03-05T14:07:09.999999"},
    };
    for (const auto& c : cases) {
        EventStamp stamp(utc(c.microseconds), 1);
        EXPECT_EQ(stamp.timestamp, std::wstring(c.stamp, c.stamp + std::strlen(c.stamp)));
    }
    // The same text as Boost's own ISO 8601 form, over dates and times far apart.
    using namespace boost::posix_time;
    for (const ptime& time :
         {ptime(boost::gregorian::date(1400, 1, 1)),
          ptime(boost::gregorian::date(1999, 12, 31),
                hours(23) + minutes(59) + seconds(59) + microsec(999999)),
          ptime(boost::gregorian::date(2000, 2, 29), microsec(1)),
          ptime(boost::gregorian::date(9999, 12, 31), hours(12) + microsec(100))}) {
        EXPECT_EQ(EventStamp(time, 1).timestamp, to_iso_extended_wstring(time));
    }
    EXPECT_EQ(EventStamp(utc(0), 4294967295u).threadId, L"4294967295");
}

TEST(RecordFormat, MessagesAreWrittenUnchangedBetweenTheQuotes) {
    const struct {
        const wchar_t* message;
        const char* field;
    } cases[] = {
        {L"", "message=\"\"\n"},
        {L"say \"hi\", ok", "message=\"say \"hi\", ok\"\n"},
        {L"two\nlines", "message=\"two\nlines\"\n"},
        {L"tab\tand, comma=\"", "message=\"tab\tand, comma=\"\"\n"},
    };
    for (const auto& c : cases) {
        const std::string line = recordOf(c.message, utc(0), 7);
        const std::string prefix =
            "event=\"SimpleEvent\", timestamp=\"2024-03-05T14:07:09\", threadId=\"7\", ";
        EXPECT_EQ(line, prefix + c.field);
    }
}

TEST(RecordFormat, EachSinkOperationAppendsItsText) {
    const struct {
        const char* name;
        std::function<void(QVSimpleLogTarget&)> calls;
        const char* text;
    } cases[] = {
        {"begin", [](auto& t) { t.beginRecord(L"SimpleEvent"); }, "event=\"SimpleEvent\""},
        {"string", [](auto& t) { t.writeString(L"items", L"3"); }, ", items=\"3\""},
        {"int32", [](auto& t) { t.writeInt32(L"x", -7); }, ",x=-7"},
        {"int32 max", [](auto& t) { t.writeInt32(L"x", 2147483647); }, ",x=2147483647"},
        {"int64 min", [](auto& t) { t.writeInt64(L"x", INT64_MIN); }, ",x=-9223372036854775808"},
        {"double third", [](auto& t) { t.writeDouble(L"x", 1.0 / 3.0); }, ",x=0.3333333333"},
        {"double half", [](auto& t) { t.writeDouble(L"x", 2.5); }, ",x=2.5"},
        {"double whole", [](auto& t) { t.writeDouble(L"x", 100.0); }, ",x=100"},
        {"double small", [](auto& t) { t.writeDouble(L"x", 0.00001); }, ",x=1e-05"},
        {"double large", [](auto& t) { t.writeDouble(L"x", 12345678901.0); }, ",x=1.23456789e+10"},
        {"bool",
         [](auto& t) {
             t.writeBool(L"x", false);
             t.writeBool(L"y", true);
         },
         ",x=false,y=true"},
        {"bool form off again",
         [](auto& t) {
             t.writeBool(L"x", true);
             t.writeInt32(L"n", 1);
         },
         ",x=true,n=1"},
        {"blob",
         [](auto& t) {
             // NOLINTNEXTLINE(performance-no-int-to-ptr): an address chosen for its digits
             t.writeBlob(L"x", reinterpret_cast<const void*>(std::uintptr_t{0x1F40}), 16);
         },
         ",x=BLOB(16 bytes at 0x0000000000001F40)"},
        {"blob full width, base back to decimal",
         [](auto& t) {
             // NOLINTNEXTLINE(performance-no-int-to-ptr): the highest addresses, never read
             t.writeBlob(L"b", reinterpret_cast<const void*>(~std::uintptr_t{0} - 0x5),
                         ~std::uint64_t{0});
             t.writeInt32(L"i", 255);
             t.writeInt64(L"j", 4096);
         },
         ",b=BLOB(18446744073709551615 bytes at 0xFFFFFFFFFFFFFFFA),i=255,j=4096"},
        {"null blob", [](auto& t) { t.writeBlob(L"x", nullptr, 0); },
         ",x=BLOB(0 bytes at 0x0000000000000000)"},
        {"raw", [](auto& t) { t.writeRaw(L"as \"is\", \\"); }, "as \"is\", \\"},
        {"end ignores its text", [](auto& t) { t.endRecord(L"ignored"); }, "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.calls), c.text) << c.name;
    }
}

TEST(RecordFormat, ClassicLocaleWritesLatin1AndReplacesTheRest) {
    // U+00E9 and U+00FF fit one byte each; U+0100, U+20AC and U+1F600 do not.
    const std::string text = written([](auto& t) {
        t.writeRaw(L"caf\u00e9 \u00ff|\u0100|\u20ac|\U0001F600\n");
        t.writeRaw(L"next line\n");
    });
    EXPECT_EQ(text, "caf\xE9 \xFF|?|?|?\nnext line\n");
}

TEST(RecordFormat, AnUnconvertibleCharacterLosesNothingElse) {
    // Lines written before and after the character, and the text buffered around it, all
    // reach the file.
    TempDir dir;
    const auto file = dir / "u.log";
    {
        QVLoggerBase core(std::make_unique<QVSimpleLogTarget>(file.wstring()));
        for (const wchar_t* message : {L"before", L"bad \U0001F600 char", L"after"}) {
            core.addEvent(
                std::make_unique<QVSimpleEvent>(message, std::make_unique<EventStamp>(utc(0), 1)));
        }
        core.flush();
    }
    const auto messages = NdvnQvTest::messagesOf(readFile(file));
    ASSERT_TRUE(messages);
    EXPECT_EQ(*messages, (std::vector<std::string>{"before", "bad ? char", "after"}));
}

TEST(RecordFormat, GlobalLocaleAtConstructionChoosesTheEncoding) {
    std::locale utf8;
    try {
        utf8 = std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    }
    const std::locale previous = std::locale::global(utf8);
    std::string text;
    try {
        text = written([](auto& t) { t.writeRaw(L"caf\u00e9 \u20ac \U0001F600 \xD800 end\n"); });
    } catch (...) {
        std::locale::global(previous);
        throw;
    }
    std::locale::global(previous);
    // A lone surrogate is no character of UTF-8: it alone becomes "?".
    EXPECT_EQ(text, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 ? end\n");
}

TEST(RecordFormat, OpeningEmptiesAnExistingFileAndWritesNoMark) {
    TempDir dir;
    const auto file = dir / "old.log";
    { std::ofstream(file.string()) << "left from an earlier run\n"; }
    { QVSimpleLogTarget target(file.wstring()); }
    EXPECT_TRUE(NdvnQvTest::fileExists(file));
    EXPECT_EQ(readFile(file), "");
}

TEST(RecordFormat, ASecondTargetOnTheSamePathEmptiesItAgain) {
    TempDir dir;
    const auto file = dir / "shared.log";
    {
        QVSimpleLogTarget first(file.wstring());
        first.writeRaw(std::wstring(20000, L'a'));  // more than a buffer: reaches the file
        QVSimpleLogTarget second(file.wstring());
        EXPECT_EQ(readFile(file), "");
    }
}

TEST(RecordFormat, AFileThatCannotBeOpenedTakesEveryCallAndWritesNothing) {
    TempDir dir;
    for (const auto& c : NdvnQvTest::unwritablePaths(dir)) {
        EXPECT_NO_THROW({
            QVSimpleLogTarget target(c.path);
            target.beginRecord(L"SimpleEvent");
            target.writeString(L"k", std::wstring(100000, L'v'));
            target.writeDouble(L"d", 1.5);
            target.writeBlob(L"b", &target, 1);
            target.endRecord(L"");
        }) << c.name;
    }
    EXPECT_FALSE(NdvnQvTest::fileExists(dir / "missing"));
}

}  // namespace
