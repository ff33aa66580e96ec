// The bytes of records: each sink operation's text, the whole line of an event, and a
// message's record made in one step.
#include <NdvnQvCommon/QVString.h>

#include "logging/TargetOutput.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

namespace {

using NdvnQvTest::EncodingCase;
using NdvnQvTest::encodingCases;
using NdvnQvTest::EventStamp;
using NdvnQvTest::GlobalLocale;
using NdvnQvTest::kWideIsUtf16;
using NdvnQvTest::onDisk;
using NdvnQvTest::QVSimpleEvent;
using NdvnQvTest::QVSimpleLogTarget;
using NdvnQvTest::recordOf;
using NdvnQvTest::units;
using NdvnQvTest::utc;
using NdvnQvTest::written;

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

class GroupingPunct : public std::numpunct<wchar_t> {
protected:
    wchar_t do_thousands_sep() const override { return L'\''; }
    wchar_t do_decimal_point() const override { return L','; }
    std::string do_grouping() const override { return "\3"; }
};

// The conversion copies runs of ASCII in blocks; whatever the mix of text, however it comes in
// pieces and however little room each piece of output gets, the bytes are those of the plain
// character-by-character encoding.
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

}  // namespace
