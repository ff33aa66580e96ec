// The string stand-in: both views of one text, and its value semantics.
#include <NdvnQvCommon/QVString.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

using Nordvane::Quorvel::Common::QVString;

TEST(QVString, NarrowAndWideViewsHoldTheSameText) {
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"\xE2\x82\xAC \xE6\x97\xA5", L"\u20ac \u65e5"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        const QVString fromNarrow(c.utf8);
        const QVString fromWide(c.wide);
        EXPECT_STREQ(fromNarrow.w_str(), c.wide) << c.utf8;
        EXPECT_STREQ(fromWide.c_str(), c.utf8) << c.utf8;
        EXPECT_EQ(fromNarrow.Empty(), std::strlen(c.utf8) == 0);
    }
}

TEST(QVString, MalformedTextBecomesReplacementCharacters) {
    const struct {
        const char* utf8;
        const wchar_t* wide;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                  // not a lead byte
        {"a\xC3", L"a\uFFFD"},          // cut short at the end
        {"\xC0\xAF", L"\uFFFD\uFFFD"},  // overlong
        {"\xED\xA0\x80", L"\uFFFD"},    // an encoded surrogate
        {"\xE2\x82"
         "x",
         L"\uFFFDx"},  // cut short by a plain character
    };
    for (const auto& c : cases) {
        const QVString text(c.utf8);
        EXPECT_STREQ(text.w_str(), c.wide) << c.utf8;
        EXPECT_STREQ(text.c_str(), QVString(c.wide).c_str()) << "both views agree";
    }
    EXPECT_STREQ(QVString(L"x\xD800y").c_str(), "x\xEF\xBF\xBDy");  // lone surrogate
}

TEST(QVString, NullIsEmptyAndCopiesAreIndependentValues) {
    const QVString fromNullNarrow(static_cast<const char*>(nullptr));
    const QVString fromNullWide(static_cast<const wchar_t*>(nullptr));
    for (const QVString* empty : {&fromNullNarrow, &fromNullWide}) {
        EXPECT_TRUE(empty->Empty());
        EXPECT_STREQ(empty->c_str(), "");
        EXPECT_STREQ(empty->w_str(), L"");
    }

    QVString original(L"one");
    QVString copy(original);
    original = QVString(L"two");
    EXPECT_STREQ(copy.c_str(), "one");
    QVString moved(std::move(original));
    EXPECT_STREQ(moved.w_str(), L"two");
    copy = moved;
    EXPECT_STREQ(copy.c_str(), "two");
    const QVString& self = copy;
    copy = self;
    EXPECT_STREQ(copy.w_str(), L"two");
}

TEST(QVString, EveryLengthKeepsBothViewsThroughCopiesAndMoves) {
    // Short texts are kept in the string, longer ones on the heap: lengths on both sides of
    // that edge, plain and with characters of two bytes, built either way and then copied,
    // moved and assigned.
    for (const bool plain : {true, false}) {
        for (std::size_t length = 0; length <= 100; ++length) {
            std::string utf8;
            std::wstring wide;
            for (std::size_t i = 0; i < length; ++i) {
                const bool accented = !plain && i % 3 == 1;
                utf8 += accented ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + i % 26));
                wide += accented ? L'\u00e9' : static_cast<wchar_t>(L'a' + i % 26);
            }
            for (const QVString& built : {QVString(utf8.c_str()), QVString(wide.c_str())}) {
                QVString copy(built);
                QVString moved(std::move(copy));
                QVString assigned(L"before");
                assigned = moved;
                QVString moveAssigned(L"before");
                moveAssigned = std::move(assigned);
                for (const QVString* text : {&built, static_cast<const QVString*>(&moved),
                                             static_cast<const QVString*>(&moveAssigned)}) {
                    EXPECT_EQ(text->c_str(), utf8) << length;
                    EXPECT_EQ(text->w_str(), wide) << length;
                    EXPECT_EQ(text->Empty(), length == 0);
                }
                // What a move leaves is the empty string.
                EXPECT_STREQ(copy.c_str(), "");       // NOLINT(bugprone-use-after-move)
                EXPECT_STREQ(assigned.w_str(), L"");  // NOLINT(bugprone-use-after-move)
            }
        }
    }
}

}  // namespace
