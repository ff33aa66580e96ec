// The log file's encoding: wide text of every kind becomes its exact UTF-8, whatever the
// locale, across the buffer's edges and in pieces of any size.
#include "logging/TargetOutput.h"
#include "logging/Utf8Encoder.h"
#include "support/TestFiles.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using NdvnQvTest::encodingCases;
using NdvnQvTest::EventStamp;
using NdvnQvTest::kReplacement;
using NdvnQvTest::onDisk;
using NdvnQvTest::QVLoggerBase;
using NdvnQvTest::QVSimpleEvent;
using NdvnQvTest::QVSimpleLogTarget;
using NdvnQvTest::readFile;
using NdvnQvTest::TempDir;
using NdvnQvTest::underEveryLocale;
using NdvnQvTest::units;
using NdvnQvTest::utc;
using NdvnQvTest::written;

TEST(Utf8Encoding, TextIsUtf8WhateverTheLocale) {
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

TEST(Utf8Encoding, CharactersAcrossTheFileBufferEdgeStayWhole) {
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
                                         Nordvane::Quorvel::Logging::RecordBuffer::kCapacity}) {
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

TEST(Utf8Encoding, AWideValueThatIsNoCharacterLosesNothingElse) {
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

TEST(Utf8Encoding, TheConversionGivesTheUtf8OfAnyTextInAnyPieces) {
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

}  // namespace
