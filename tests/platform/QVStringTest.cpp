// The string stand-in: both views of one text, and its value semantics.
#include <NdvnQvCommon/QVString.h>

#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
