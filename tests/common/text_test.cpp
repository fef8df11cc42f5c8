/*
 * Checks conversion between UTF-16 and UTF-8 in both directions, with malformed input replaced by
 * U+FFFD while the rest of the text survives. Two tables fix how many replacements each kind of
 * damage yields.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

struct Utf16Case {
    const char* name;
    std::u16string in;
    std::string out;
};

TEST(Utf16ToUtf8, ConvertsAndReplacesUnpairedSurrogates) {
    // A reversed pair is two unpaired units, so it gives two replacements, not one character.
    const Utf16Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"/p:42", "/p:42"},
        {"two-byte", u"\u00e9", "\xc3\xa9"},
        {"three-byte", u"\u20ac", "\xe2\x82\xac"},
        {"pair", u"\xd83c\xdf19", "\xf0\x9f\x8c\x99"},
        {"lone high at end", u"a\xd83c", "a\xef\xbf\xbd"},
        {"lone high before text", u"\xd83cz", "\xef\xbf\xbdz"},
        {"lone low", u"\xdf19", "\xef\xbf\xbd"},
        {"reversed pair", u"\xdf19\xd83c", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"nul kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_to_utf8(c.in), c.out);
    }
}

struct Utf8Case {
    const char* name;
    std::string in;
    std::u16string out;
};

TEST(Utf8ToUtf16, ConvertsAndReplacesMalformedSequences) {
    // Each bad byte counts, not each sequence: the truncated E2 82 gives two U+FFFD, ED A0 80
    // three. The last literals are split because "\x80b" would read b as another hex digit.
    const Utf8Case cases[] = {
        {"ascii", "Orvessa", u"Orvessa"},
        {"pair", "\xf0\x9f\x8c\x99", u"\xd83c\xdf19"},
        {"truncated", "\xe2\x82", u"\xfffd\xfffd"},
        {"overlong slash", "\xc0\xaf", u"\xfffd\xfffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"},
        {"stray continuation", "a\x80" "b", u"a\xfffd" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8_to_utf16(c.in), c.out);
    }
}

TEST(Utf8ToUtf16, RoundTripsEveryScalarValueClass) {
    // Covers UTF-8 lengths one to four; U+FFFF is a noncharacter but must survive unreplaced.
    const std::u16string text = u"a\u00e9\u20ac\xd83c\xdf19\uffff";
    EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
}

}  // namespace
