#include "main/input_rule.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct StopCase {
    const char* name;
    int64_t distance;
    bool tick_changed;
    bool expired;
    bool stop;
};

TEST(InputStopRule, FollowsTheTable) {
    const StopCase cases[] = {
        {"nothing happened", 0, false, false, false},
        {"key or button, cursor untouched", 0, true, false, true},
        {"moved 1 and rests off its start", 1, true, false, false},
        {"moved 8 and rests off its start", 8, true, false, false},
        {"moved and came back", 0, true, false, true},
        {"moved 9", 9, true, false, true},
        {"moved by a program, no input event", 9, false, false, true},
        {"moved 8 by a program", 8, false, false, false},
        {"deadline, untouched", 0, false, true, true},
        {"deadline, resting off start", 5, true, true, true},
        {"deadline, far away", 500, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input_should_stop(c.distance, c.tick_changed, c.expired), c.stop);
    }
}

TEST(CursorDistance, SumsBothOffsetsWithoutOverflow) {
    EXPECT_EQ(cursor_distance(10, 10, 13, 6), 7);
    EXPECT_EQ(cursor_distance(-5, 0, 5, 0), 10);
    EXPECT_EQ(cursor_distance(0, 0, 0, 0), 0);
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(cursor_distance(lo, lo, hi, hi), 2 * (int64_t(hi) - lo));
}

struct QuitCase {
    const char* name;
    std::u16string text;
    std::optional<int64_t> offset_ns;  // from now
};

TEST(QuitDeadline, ParsesPlainDecimalSeconds) {
    const int64_t now = 1'000'000'000'000;
    const QuitCase cases[] = {
        {"2.5", u"2.5", 2'500'000'000},
        {"zero", u"0", 0},
        {"minus zero", u"-0", 0},
        {"plus sign", u"+3", 3'000'000'000},
        {"integer", u"10", 10'000'000'000},
        {"nanoseconds count", u"0.000000001", 1},
        {"leading point", u".5", 500'000'000},
        {"trailing point", u"5.", 5'000'000'000},
        {"exponent", u"1.5e1", 15'000'000'000},
        {"negative exponent", u"25E-1", 2'500'000'000},
        {"empty", u"", std::nullopt},
        {"word", u"soon", std::nullopt},
        {"blank before", u" 2.5", std::nullopt},
        {"blank after", u"2.5 ", std::nullopt},
        {"comma", u"2,5", std::nullopt},
        {"lone point", u".", std::nullopt},
        {"sign only", u"-", std::nullopt},
        {"exponent without digits", u"1e", std::nullopt},
        {"hex", u"0x10", std::nullopt},
        {"inf", u"inf", std::nullopt},
        {"nan", u"nan", std::nullopt},
        {"negative", u"-1", std::nullopt},
        {"negative fraction", u"-0.5", std::nullopt},
        {"overflowing double", u"1e400", std::nullopt},
        {"underflows to zero", u"45E-1000", 0},
        {"below the smallest double", u"2e-324", 0},
        {"tiny with a huge exponent", u"1e-99999999999999999999", 0},
        {"zero with a huge exponent", u"0e99999", 0},
        {"tiny negative", u"-1e-400", std::nullopt},
        {"many digits, small exponent", u"1" + std::u16string(400, u'0') + u"e-1", std::nullopt},
        {"many zeros after the point", u"0." + std::u16string(400, u'0') + u"1e+1", 0},
        {"too large to add", u"1e10", std::nullopt},
        {"fullwidth digit", u"\uff12", std::nullopt},
        {"lone surrogate", u"2\xd800", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto deadline = quit_deadline(c.text, now);
        ASSERT_EQ(deadline.has_value(), c.offset_ns.has_value());
        if (deadline) EXPECT_EQ(*deadline - now, *c.offset_ns);
    }
}

TEST(QuitDeadline, RejectsWhatWouldPassTheClocksEnd) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    // 9.2e9 s is about 2^63 ns: it fits from zero but not from a later reading.
    EXPECT_TRUE(quit_deadline(u"9.2e9", 0).has_value());
    EXPECT_FALSE(quit_deadline(u"9.2e9", max / 2).has_value());
    EXPECT_FALSE(quit_deadline(u"1", max).has_value());
    EXPECT_EQ(quit_deadline(u"0", max), max);
}

}  // namespace
