/*
 * Runs parse_mode over lists of UTF-16 arguments and checks the kind and the preview_parent of the
 * Mode it returns. Two tables of ModeCase rows drive most of it: one where the first argument
 * settles the result, one where pieces of a path come before the switch. Each row is parsed on its
 * own, so rows share no state and their order does not matter. A last test passes letters outside
 * ASCII that a wider case folding could mistake for switch letters.
 */
#include "main/mode.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
    const char* name;
    // The list starts after the program's own name: the row for a start without arguments is an
    // empty vector. Being UTF-16 units, it can also hold lone surrogates, which no valid text
    // contains.
    std::vector<std::u16string> arguments;
    ModeKind kind;
    // Rows that expect no preview leave this out, and the tests still compare it. A rejected
    // handle must therefore give 0 as well as Settings: "/p" with "abc" may not leave a partly
    // read number behind.
    int64_t parent = 0;
};

TEST(ParseMode, ChoosesTheModeFromTheFirstArgument) {
    // A handle is decimal with at most one sign, blanks around it are dropped, and zero is
    // refused. The int64 limits are tested from both sides: 9223372036854775807 is a preview,
    // while 9223372036854775808 gives Settings instead of wrapping to a negative handle. A colon
    // ties the value to its own argument, so "/p:" followed by "1234" does not read the next one.
    const ModeCase cases[] = {
        {"no argument", {}, ModeKind::Settings},
        {"empty argument", {u""}, ModeKind::Settings},
        {"/c", {u"/c"}, ModeKind::Settings},
        {"/c:1234", {u"/c:1234"}, ModeKind::Settings},
        {"/c with handle", {u"/c", u"1234"}, ModeKind::Settings},
        {"/s", {u"/s"}, ModeKind::Run},
        {"/S", {u"/S"}, ModeKind::Run},
        {"-S", {u"-S"}, ModeKind::Run},
        {"S", {u"S"}, ModeKind::Run},
        {"/s:7", {u"/s:7"}, ModeKind::Run},
        {"/s:anything", {u"/s:anything"}, ModeKind::Run},
        {"/s then /p", {u"/s", u"/p"}, ModeKind::Run},
        {"/ss", {u"/ss"}, ModeKind::Settings},
        {"blank before /s", {u" /s"}, ModeKind::Settings},
        {"/install-system", {u"/install-system"}, ModeKind::InstallSystem},
        {"/INSTALL-SYSTEM", {u"/INSTALL-SYSTEM"}, ModeKind::InstallSystem},
        {"/install-system:x", {u"/install-system:x"}, ModeKind::InstallSystem},
        {"install-system without slash", {u"install-system"}, ModeKind::Settings},
        {"/p, 1234", {u"/p", u"1234"}, ModeKind::Preview, 1234},
        {"/P:1234", {u"/P:1234"}, ModeKind::Preview, 1234},
        {"-p:5", {u"-p:5"}, ModeKind::Preview, 5},
        {"p, 5", {u"p", u"5"}, ModeKind::Preview, 5},
        {"/p:, 1234", {u"/p:", u"1234"}, ModeKind::Settings},
        {"/p alone", {u"/p"}, ModeKind::Settings},
        {"/p, 0", {u"/p", u"0"}, ModeKind::Settings},
        {"/p, -0", {u"/p", u"-0"}, ModeKind::Settings},
        {"/p, 0x4d2", {u"/p", u"0x4d2"}, ModeKind::Settings},
        {"/p, abc", {u"/p", u"abc"}, ModeKind::Settings},
        {"/p:  42 ", {u"/p:  42 "}, ModeKind::Preview, 42},
        {"/p, tab 42 no-break space", {u"/p", u"\t42\u00a0\u3000"}, ModeKind::Preview, 42},
        {"/p, 42, extra", {u"/p", u"42", u"extra"}, ModeKind::Preview, 42},
        {"/p, +42", {u"/p", u"+42"}, ModeKind::Preview, 42},
        {"/p, -42", {u"/p", u"-42"}, ModeKind::Preview, -42},
        {"/p, ++42", {u"/p", u"++42"}, ModeKind::Settings},
        {"/p, +", {u"/p", u"+"}, ModeKind::Settings},
        {"/p, 4 2", {u"/p", u"4 2"}, ModeKind::Settings},
        {"/p, fullwidth digit", {u"/p", u"\uff14\uff12"}, ModeKind::Settings},
        {"/p, int64 max", {u"/p", u"9223372036854775807"}, ModeKind::Preview, INT64_MAX},
        {"/p, int64 min", {u"/p", u"-9223372036854775808"}, ModeKind::Preview, INT64_MIN},
        {"/p, just above max", {u"/p", u"9223372036854775808"}, ModeKind::Settings},
        {"/p, just below min", {u"/p", u"-9223372036854775809"}, ModeKind::Settings},
        {"/p, twenty digits", {u"/p", u"12345678901234567890"}, ModeKind::Settings},
        {"/p:1:2", {u"/p:1:2"}, ModeKind::Settings},
        {"lone surrogate", {u"/p\xd800", u"5"}, ModeKind::Settings},
        {"lone surrogate in handle", {u"/p", u"5\xdc00"}, ModeKind::Settings},
    };
    for (const auto& c : cases) {
        // The checks below are shared by the whole table, so without the row's name a failure
        // would not tell which arguments caused it.
        SCOPED_TRACE(c.name);
        const Mode mode = parse_mode(c.arguments);
        EXPECT_EQ(mode.kind, c.kind);
        EXPECT_EQ(mode.preview_parent, c.parent);
    }
}

// Windows may start the program by a path it did not quote: with a blank in it, the path's
// pieces arrive before the switch.
TEST(ParseMode, TheFirstArgumentThatLooksLikeASwitchDecides) {
    // Pieces are passed over until one has the form of a switch, known or not: "x" before "/s"
    // stops the search and gives Settings, while "Night", "42" and "/" are skipped. A backslash
    // marks a path even after a leading dash. The handle is looked for only after the switch, so a
    // path followed by a bare "/p" gives Settings.
    const ModeCase cases[] = {
        {"a split path, /s", {u"Night\\OrvessaNight.scr", u"/s"}, ModeKind::Run},
        {"a split path in three, /S", {u"Files\\Orvessa", u"Night\\OrvessaNight.scr", u"/S"}, ModeKind::Run},
        {"a split path, /p, 42", {u"Night\\OrvessaNight.scr", u"/p", u"42"}, ModeKind::Preview, 42},
        {"a split path, /p:42", {u"Night\\OrvessaNight.scr", u"/p:42"}, ModeKind::Preview, 42},
        {"a split path, /p, the path's handle is not read", {u"Night\\x.scr", u"/p"}, ModeKind::Settings},
        {"a split path, /c", {u"Night\\OrvessaNight.scr", u"/c"}, ModeKind::Settings},
        {"a split path alone", {u"Night\\OrvessaNight.scr"}, ModeKind::Settings},
        {"a split path, s", {u"Night\\OrvessaNight.scr", u"s"}, ModeKind::Run},
        {"a split path, -s:1", {u"Night\\OrvessaNight.scr", u"-s:1"}, ModeKind::Run},
        {"a split path, /install-system", {u"Night\\OrvessaNight.scr", u"/install-system"}, ModeKind::InstallSystem},
        {"a piece that starts with a dash and holds a backslash", {u"-my\\saver.scr", u"/s"}, ModeKind::Run},
        {"a word is no switch", {u"Night", u"/s"}, ModeKind::Run},
        {"a number is no switch", {u"42", u"/s"}, ModeKind::Run},
        {"a bare slash is no switch", {u"/", u"/s"}, ModeKind::Run},
        {"the first switch wins: /c before /s", {u"Night", u"/c", u"/s"}, ModeKind::Settings},
        {"the first switch wins: /s before /p", {u"Night", u"/s", u"/p", u"5"}, ModeKind::Run},
        {"a single other letter is a switch", {u"x", u"/s"}, ModeKind::Settings},
        {"/p, then a split path as its handle", {u"/p", u"Night\\x.scr"}, ModeKind::Settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Mode mode = parse_mode(c.arguments);
        EXPECT_EQ(mode.kind, c.kind);
        // Also proves that a later switch leaves no trace: with "/s", "/p", "5" the mode is Run
        // and the parent stays 0, not 5.
        EXPECT_EQ(mode.preview_parent, c.parent);
    }
}

TEST(ParseMode, LowersOnlyAsciiLetters) {
    // U+0130 (capital I with dot) must not be folded into "i" or anything else.
    EXPECT_EQ(parse_mode({u"/\u0130nstall-system"}).kind, ModeKind::Settings);
    // Unicode maps U+017F to a capital S, so a comparison made through upper case would take this
    // for "/s" and return Run.
    EXPECT_EQ(parse_mode({u"/\u017f"}).kind, ModeKind::Settings);  // long s is not "s"
}

}  // namespace
