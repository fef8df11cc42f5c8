/*
 * Pins the exact text the debug log's formatters produce, comparing whole strings so that a
 * changed blank, quote or line feed fails. Line text goes through as it is, while arguments are
 * quoted, escaped and turned from UTF-16 into UTF-8. Numbers are tried at both ends of their
 * unsigned 32-bit range.
 */
#include "common/log_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugLine, IsTickBlankTextAndLineFeed) {
    EXPECT_EQ(format_debug_line(0, ""), "0 \n");
    EXPECT_EQ(format_debug_line(4294967295u, "message loop ended"), "4294967295 message loop ended\n");
    // A line break inside the text is kept: its continuation carries no tick.
    EXPECT_EQ(format_debug_line(12, "one\ntwo"), "12 one\ntwo\n");
    EXPECT_EQ(format_debug_line(7, "\xc3\xa9\\\""), "7 \xc3\xa9\\\"\n");
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::u16string> arguments;
    std::string logged;
};

TEST(ArgumentList, QuotesAndEscapes) {
    // The NUL row gives its length, 3, because a plain literal would end at the NUL. A surrogate
    // pair becomes one four-byte character, while each lone half becomes U+FFFD (ef bf bd) and the
    // text around it stays.
    const ArgumentsCase cases[] = {
        {"empty list", {}, "[]"},
        {"program and /s", {u"C:\\Windows\\x.scr", u"/s"}, "[\"C:\\\\Windows\\\\x.scr\", \"/s\"]"},
        {"empty argument", {u"a", u""}, "[\"a\", \"\"]"},
        {"quote", {u"say \"hi\""}, "[\"say \\\"hi\\\"\"]"},
        {"tab cr lf", {u"a\tb\rc\nd"}, "[\"a\\tb\\rc\\nd\"]"},
        {"nul", {std::u16string(u"a\0b", 3)}, "[\"a\\0b\"]"},
        {"other controls", {u"\x01\x1f\x7f\x85"}, "[\"\\u{1}\\u{1f}\\u{7f}\\u{85}\"]"},
        {"line separator", {u"\u2028"}, "[\"\\u{2028}\"]"},
        {"printable non-ascii", {u"\u00e9\u6708"}, "[\"\xc3\xa9\xe6\x9c\x88\"]"},
        {"astral pair", {u"\xd83c\xdf19"}, "[\"\xf0\x9f\x8c\x99\"]"},
        {"lone surrogates", {u"\xd800x\xdc00"}, "[\"\xef\xbf\xbdx\xef\xbf\xbd\"]"},
        {"lone high at end", {u"x\xdbff"}, "[\"x\xef\xbf\xbd\"]"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, as every row fails at the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_argument_list(c.arguments), c.logged);
    }
}

TEST(IdList, JoinsWithCommaAndBlank) {
    EXPECT_EQ(format_id_list({}), "[]");
    EXPECT_EQ(format_id_list({42}), "[42]");
    EXPECT_EQ(format_id_list({1, 4294967295u, 0}), "[1, 4294967295, 0]");
}

TEST(HresultText, EightUpperCaseHexDigits) {
    EXPECT_EQ(hresult_text(0), "0x00000000");
    EXPECT_EQ(hresult_text(0x8007000Eu), "0x8007000E");
    EXPECT_EQ(hresult_text(0xFFFFFFFFu), "0xFFFFFFFF");
    // An HRESULT is signed: a failure passed through its unsigned form reads as Windows writes it.
    EXPECT_EQ(hresult_text(uint32_t(int32_t(-2147024882))), "0x8007000E");
}

}  // namespace
