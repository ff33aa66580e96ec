// The bytes of records: each sink operation's text, the whole line of an event, and the
// encoding of the file.
#include <NdvnQvCommon/QVString.h>

#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"
#include "logging/Utf8Encoder.h"
#include "support/TestFiles.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <locale>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using NdvnQvTest::onDisk;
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
        core.addEvent(std::make_unique<QVSimpleEvent>(message, EventStamp(time, thread)));
        core.flush();
    }
    return readFile(file);
}

TEST(RecordFormat, WorkedExampleIsOneExactLine) {
    EXPECT_EQ(recordOf(L"Disk cache ready", utc(123456), 4242),
              onDisk("event=\"SimpleEvent\", timestamp=\"2024-03-05T14:07:09.123456\", "
                     "threadId=\"4242\", message=\"Disk cache ready\"\n"));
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
        const auto text = EventStamp(utc(c.microseconds), 1).timestamp();
        EXPECT_EQ(std::wstring(text.begin(), text.end()),
                  std::wstring(c.stamp, c.stamp + std::strlen(c.stamp)));
    }
    // The same text as Boost's own ISO 8601 form, over dates and times far apart.
    using namespace boost::posix_time;
    for (const ptime& time :
         {ptime(boost::gregorian::date(1400, 1, 1)),
          ptime(boost::gregorian::date(1999, 12, 31),
                hours(23) + minutes(59) + seconds(59) + microsec(999999)),
          ptime(boost::gregorian::date(2000, 2, 29), microsec(1)),
          ptime(boost::gregorian::date(9999, 12, 31), hours(12) + microsec(100))}) {
        const auto text = EventStamp(time, 1).timestamp();
        EXPECT_EQ(std::wstring(text.begin(), text.end()), to_iso_extended_wstring(time));
    }
    const auto largest = EventStamp(utc(0), 4294967295u).threadId();
    EXPECT_EQ(std::wstring(largest.begin(), largest.end()), L"4294967295");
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
        EXPECT_EQ(line, onDisk(prefix + c.field));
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
        EXPECT_EQ(written(c.calls), onDisk(c.text)) << c.name;
    }
}

// Wide text from code units, so that lone surrogates and values past U+10FFFF can be
// written down.
std::wstring units(std::initializer_list<std::uint32_t> values) {
    std::wstring text;
    for (const std::uint32_t value : values) {
        text += static_cast<wchar_t>(value);
    }
    return text;
}

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct EncodingCase {
    const char* name;
    std::wstring text;
    std::string bytes;
};

// The exact bytes of each kind of wide text. Where wchar_t is 32 bits every surrogate is
// a lone one; where it is 16 bits a high and a low surrogate side by side are one character.
std::vector<EncodingCase> encodingCases() {
    std::vector<EncodingCase> cases = {
        {"ASCII", L"plain \"text\", \\ \t~", "plain \"text\", \\ \t~"},
        {"NUL-free control and DEL", units({0x01, 0x1F, 0x7F}), "\x01\x1F\x7F"},
        {"Latin-1", L"caf\u00e9 na\u00efve \u00ff\u0080",
         "caf\xC3\xA9 na\xC3\xAFve \xC3\xBF\xC2\x80"},
        {"two-byte edge", units({0x7FF, 0x800}), "\xDF\xBF\xE0\xA0\x80"},
        {"BMP", L"\u20ac \u65e5\u672c \uFFFD \uFFFE",
         "\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xEF\xBF\xBD \xEF\xBF\xBE"},
        // The value of the stream's end-of-file mark cannot pass through the stream buffer:
        // -1 (no character) with 32-bit wchar_t, U+FFFF (a noncharacter) with 16-bit.
        {"end-of-file value",
         std::wstring(3, std::char_traits<wchar_t>::to_char_type(std::char_traits<wchar_t>::eof())),
         kReplacement + kReplacement + kReplacement},
        {"astral", L"\U0001F600 \U00010000 \U0010FFFF",
         "\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
        {"lone high surrogate", units({'a', 0xD800, 'b'}), "a" + kReplacement + "b"},
        {"lone low surrogate", units({'a', 0xDFFF, 'b'}), "a" + kReplacement + "b"},
        {"two high surrogates", units({0xDBFF, 0xD800, 'x'}), kReplacement + kReplacement + "x"},
        {"high surrogate last", units({'a', 0xD83D}), "a" + kReplacement},
        {"high then low surrogate", units({0xD83D, 0xDE00}),
         kWideIsUtf16 ? "\xF0\x9F\x98\x80" : kReplacement + kReplacement},
        {"low then high surrogate", units({0xDE00, 0xD83D, '.'}),
         kReplacement + kReplacement + "."},
    };
    if constexpr (!kWideIsUtf16) {
        cases.push_back({"past U+10FFFF", units({0x110000, 'z', 0x7FFFFFFF}),
                         kReplacement + "z" + kReplacement});
        cases.push_back({"below zero", units({0xFFFFFFFF, '-', 0x80000000}),
                         kReplacement + "-" + kReplacement});
        cases.push_back({"U+FFFF", units({0xFFFF}), "\xEF\xBF\xBF"});
    }
    return cases;
}

// Makes `locale` the global locale while it lives, and restores the one before it on every
// way out, so that a failed check leaves the next test its usual locale.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous_); }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale previous_;
};

// Runs `check` with each global locale the file's bytes must not depend on.
void underEveryLocale(const std::function<void(const char* localeName)>& check) {
    std::vector<std::pair<const char*, std::locale>> locales = {
        {"classic", std::locale::classic()}};
    try {
        locales.emplace_back("C.UTF-8", std::locale("C.UTF-8"));
    } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch): not on every machine
    }
    for (const auto& [name, locale] : locales) {
        const GlobalLocale set(locale);
        check(name);
    }
}

TEST(RecordFormat, TextIsUtf8WhateverTheLocale) {
    underEveryLocale([](const char* localeName) {
        for (const auto& c : encodingCases()) {
            // The record after it shows that nothing is lost or left waiting in between.
            const std::string text = written([&c](auto& t) {
                t.writeRaw(c.text);
                t.writeRaw(L"|\u00e9\n");
            });
            EXPECT_EQ(text, onDisk(c.bytes + "|\xC3\xA9\n"))
                << c.name << " in the " << localeName << " locale";
        }
    });
}

TEST(RecordFormat, AMessageRecordMadeInOneStepIsTheOneTheSinkCallsWrite) {
    // The record made whole, from the wide message (at the final write) or from the narrow
    // view of the log's string (before the lock), against the record of the event written
    // value by value. Where the whole record could not be those bytes it is not made.
    using MessageRecord = QVSimpleLogTarget::MessageRecord;
    const EventStamp stamp(utc(1), 4294967295u);
    const auto valueByValue = [&stamp](const std::wstring& message) {
        const QVSimpleEvent event(message, stamp);
        return written([&event](QVSimpleLogTarget& t) {
            t.beginRecord(event.typeName());
            event.writeTo(t);
            t.endRecord(L"");
        });
    };
    // The bytes a line end adds in the file, beyond the line feed the record ends in.
    const std::size_t lineEndExtra = onDisk("\n").size() - 1;
    const std::size_t fixed = valueByValue(L"").size() - lineEndExtra;
    std::vector<EncodingCase> cases = encodingCases();
    for (const std::size_t length :
         {MessageRecord::kCapacity - fixed - 1, MessageRecord::kCapacity - fixed,
          MessageRecord::kCapacity - fixed + 1}) {
        cases.push_back(
            {"record about the longest", std::wstring(length, L'x'), std::string(length, 'x')});
    }
    cases.push_back({"three-byte characters about the longest",
                     std::wstring((MessageRecord::kCapacity - fixed) / 3, L'\u20ac'), ""});
    cases.push_back({"a high surrogate waiting at the longest",
                     std::wstring(MessageRecord::kCapacity - fixed - 3, L'x') + units({0xD83D}),
                     ""});
    for (const auto& c : cases) {
        const std::string expected = valueByValue(c.text);
        const bool fits = expected.size() - lineEndExtra <= MessageRecord::kCapacity;
        MessageRecord fromWide;
        EXPECT_EQ(fromWide.make(stamp, c.text), fits) << c.name;
        if (fits) {
            EXPECT_EQ(onDisk(std::string(fromWide.bytes())), expected) << c.name;
        }
        const Nordvane::Quorvel::Common::QVString text(c.text.c_str());
        const bool keepsNoncharacter =
            kWideIsUtf16 && std::string(text.c_str()).find("\xEF\xBF\xBF") != std::string::npos;
        MessageRecord fromNarrow;
        EXPECT_EQ(fromNarrow.make(stamp, text.c_str()), fits && !keepsNoncharacter) << c.name;
        if (fits && !keepsNoncharacter) {
            EXPECT_EQ(onDisk(std::string(fromNarrow.bytes())), expected) << c.name;
        }
        // And the core writes the event so, whichever way it takes.
        EXPECT_EQ(recordOf(c.text, utc(1), 4294967295u), expected) << c.name;
    }
}

TEST(RecordFormat, CharactersAcrossTheFileBufferEdgeStayWhole) {
    // Wherever the file buffer's edge falls inside or beside a character, the character is
    // written whole: a run of ASCII of every length around common buffer sizes and the log's
    // own puts the edge at every position of the characters after it.
    const wchar_t endOfFile =
        std::char_traits<wchar_t>::to_char_type(std::char_traits<wchar_t>::eof());
    const std::wstring characters =
        L"\u00e9\u20ac\U0001F600" + units({0xD800}) + L"z" + std::wstring(2, endOfFile);
    const std::string bytes =
        "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + kReplacement + "z" + kReplacement + kReplacement;
    for (const std::size_t bufferSize : {std::size_t{1024}, std::size_t{4096}, std::size_t{8192},
                                         Nordvane::Quorvel::Logging::LogFileBuffer::kCapacity}) {
        for (std::size_t lead = bufferSize - 8; lead <= bufferSize + 1; ++lead) {
            const std::string text = written([&](auto& t) {
                t.writeRaw(std::wstring(lead, L'a'));
                t.writeRaw(characters);
            });
            EXPECT_EQ(text, std::string(lead, 'a') + bytes) << "after " << lead << " characters";
        }
    }

    // Thousands of astral characters in one record: with 16-bit wchar_t each is a pair of
    // units, and many pairs straddle the buffer's edge.
    std::wstring many;
    std::string manyBytes;
    for (int i = 0; i < 20000; ++i) {
        many += L"\U0001F600";
        manyBytes += "\xF0\x9F\x98\x80";
    }
    EXPECT_EQ(written([&many](auto& t) {
                  t.writeString(L"message", many);
                  t.endRecord(L"");
              }),
              onDisk(", message=\"" + manyBytes + "\"\n"));
}

TEST(RecordFormat, AWideValueThatIsNoCharacterLosesNothingElse) {
    // Lines written before and after the value, and the text buffered around it, all reach
    // the file.
    TempDir dir;
    const auto file = dir / "u.log";
    {
        QVLoggerBase core(std::make_unique<QVSimpleLogTarget>(file.wstring()));
        for (const std::wstring& message :
             {std::wstring(L"before"), L"bad " + units({0xDC00}) + L" char",
              std::wstring(L"after")}) {
            core.addEvent(std::make_unique<QVSimpleEvent>(message, EventStamp(utc(0), 1)));
        }
        core.flush();
    }
    const auto messages = NdvnQvTest::messagesOf(readFile(file));
    ASSERT_TRUE(messages);
    EXPECT_EQ(*messages,
              (std::vector<std::string>{"before", "bad " + kReplacement + " char", "after"}));
}

// Digit groups of three, split by an apostrophe, and a comma for the decimal point.
class GroupingPunct : public std::numpunct<wchar_t> {
protected:
    wchar_t do_thousands_sep() const override { return L'\''; }
    wchar_t do_decimal_point() const override { return L','; }
    std::string do_grouping() const override { return "\3"; }
};

// The conversion copies runs of ASCII in blocks; whatever the mix of text, however it comes in
// pieces and however little room each piece of output gets, the bytes are those of the plain
// character-by-character encoding.
TEST(RecordFormat, TheConversionGivesTheUtf8OfAnyTextInAnyPieces) {
    std::mt19937 random(11);
    const wchar_t others[] = {L'\u00E9',
                              L'\u20AC',
                              L'\uFFFD',
                              static_cast<wchar_t>(0xD800),
                              static_cast<wchar_t>(0x7F),
                              static_cast<wchar_t>(0x80)};
    for (int round = 0; round < 3000; ++round) {
        std::wstring text(random() % 100, L'a');
        for (wchar_t& c : text) {
            c = random() % 8 == 0 ? others[random() % std::size(others)]
                                  : static_cast<wchar_t>(L' ' + random() % 95);
        }
        Nordvane::Quorvel::Logging::Utf8Encoder encoder;
        std::string bytes;
        const wchar_t* from = text.data();
        const wchar_t* const end = text.data() + text.size();
        while (from != end) {
            char room[40];
            const std::size_t size = 4 + random() % 36;  // at least one character's bytes
            const auto piece = static_cast<std::ptrdiff_t>(random() % 50);
            const wchar_t* const pieceEnd = from + std::min(end - from, piece);
            char* written = room;
            encoder.encode(from, pieceEnd, written, room + size);
            bytes.append(room, written);
        }
        char last[8];  // a high surrogate still waiting for its other half
        char* written = last;
        ASSERT_TRUE(encoder.finish(written, last + sizeof last));
        bytes.append(last, written);
        ASSERT_EQ(bytes, Nordvane::Quorvel::Text::wideToUtf8(text));
    }
}

TEST(RecordFormat, NumbersKeepTheGlobalLocaleAndTextStaysUtf8) {
    // The locale takes ownership of the facet.
    const std::locale grouping(std::locale::classic(), new GroupingPunct);
    std::string text;
    {
        const GlobalLocale set(grouping);
        text = written([](auto& t) {
            t.writeInt64(L"n", 1234567);
            t.writeDouble(L"d", 2.5);
            t.writeRaw(L" \u00e9");
        });
    }
    EXPECT_EQ(text, ",n=1'234'567,d=2,5 \xC3\xA9");
}

TEST(RecordFormat, OpeningEmptiesAnExistingFileAndWritesNoMark) {
    TempDir dir;
    const auto file = dir / "old.log";
    { std::ofstream(file) << "left from an earlier run\n"; }
    { QVSimpleLogTarget target(file.wstring()); }
    EXPECT_TRUE(NdvnQvTest::fileExists(file));
    EXPECT_EQ(readFile(file), "");
}

TEST(RecordFormat, ASecondTargetOnTheSamePathEmptiesItAgain) {
    TempDir dir;
    const auto file = dir / "shared.log";
    {
        QVSimpleLogTarget first(file.wstring());
        // More than a buffer holds: some of it reaches the file.
        first.writeRaw(
            std::wstring(2 * Nordvane::Quorvel::Logging::LogFileBuffer::kCapacity, L'a'));
        EXPECT_NE(readFile(file), "");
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
