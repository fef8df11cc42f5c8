#include "common/path.h"

#include <gtest/gtest.h>

namespace {

struct JoinCase {
    std::u16string base;
    std::u16string part;
    std::u16string joined;
};

TEST(JoinPath, OneBackslashBetween) {
    const JoinCase cases[] = {
        {u"C:\\Windows", u"System32", u"C:\\Windows\\System32"},
        {u"C:\\Windows\\", u"System32", u"C:\\Windows\\System32"},
        {u"C:\\", u"x.scr", u"C:\\x.scr"},
        {u"\\\\host\\share", u"a\\b", u"\\\\host\\share\\a\\b"},
        // An empty base gives a path from the root of the current drive, never a relative one.
        {u"", u"Microsoft", u"\\Microsoft"},
        {u"C:\\a", u"", u"C:\\a\\"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.base.begin(), c.base.end()) + " + " + std::string(c.part.begin(), c.part.end()));
        EXPECT_EQ(join_path(c.base, c.part), c.joined);
    }
}

}  // namespace
