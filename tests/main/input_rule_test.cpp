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

namespace {

// The watcher's polls around a change of the monitor layout, one sample after another.
struct PollStep {
    const char* what;
    int64_t ms;  // since arming
    InputSample sample;
    bool expired;
    InputPoll poll;
};

TEST(InputPollAcrossLayoutChanges, TakesTheStartAgainWithoutAFalseExit) {
    const int64_t ms = 1'000'000;
    const int64_t settle = layout_settle_ns / ms;
    const PollStep steps[] = {
        {"resting", 30, {100, 100, 7, 1}, false, InputPoll::Poll},
        {"the layout changes and the cursor jumps with it", 60, {-1820, 100, 7, 2}, false, InputPoll::Rearm},
        {"resting at the new place", 90, {-1820, 100, 7, 2}, false, InputPoll::Poll},
        {"the system moves the cursor again while the layout settles", 120, {500, 300, 8, 2}, false, InputPoll::Rearm},
        {"resting after the settling time", 120 + settle, {500, 300, 8, 2}, false, InputPoll::Poll},
        {"jitter after it", 150 + settle, {504, 300, 9, 2}, false, InputPoll::Poll},
        {"a real move from the new start", 180 + settle, {509, 300, 10, 2}, false, InputPoll::Stop},
    };
    InputStart start{{100, 100, 7, 1}, 0};
    for (const PollStep& step : steps) {
        SCOPED_TRACE(step.what);
        const InputStart before = start;
        EXPECT_EQ(judge_input_poll(start, step.sample, step.ms * ms, step.expired), step.poll);
        if (step.poll == InputPoll::Rearm) {
            EXPECT_EQ(start.at.x, step.sample.x);
            EXPECT_EQ(start.at.y, step.sample.y);
            EXPECT_EQ(start.at.tick, step.sample.tick);
        } else {
            EXPECT_EQ(start.at.x, before.at.x);
            EXPECT_EQ(start.at.tick, before.at.tick);
        }
    }
}

TEST(InputPollAcrossLayoutChanges, TheSettlingTimeCountsFromTheLastChange) {
    const int64_t ms = 1'000'000;
    InputStart start{{0, 0, 1, 1}, 0};
    EXPECT_EQ(judge_input_poll(start, {0, 0, 1, 2}, 1000 * ms, false), InputPoll::Rearm);
    EXPECT_EQ(judge_input_poll(start, {0, 0, 1, 3}, 1900 * ms, false), InputPoll::Rearm);  // applied: a second change
    // 1.5 s after the first change, but within the settling time of the second.
    EXPECT_EQ(judge_input_poll(start, {300, 0, 2, 3}, 2500 * ms, false), InputPoll::Rearm);
    EXPECT_EQ(judge_input_poll(start, {0, 0, 3, 3}, 2900 * ms + layout_settle_ns, false), InputPoll::Stop);
}

TEST(InputPollAcrossLayoutChanges, WithoutAChangeItIsTheStopRule) {
    const struct {
        const char* what;
        InputSample sample;
        bool expired;
        InputPoll poll;
    } cases[] = {
        {"nothing", {10, 10, 5, 4}, false, InputPoll::Poll},
        {"a key", {10, 10, 6, 4}, false, InputPoll::Stop},
        {"moved 8, resting", {18, 10, 6, 4}, false, InputPoll::Poll},
        {"moved 9 by a program", {19, 10, 5, 4}, false, InputPoll::Stop},
        {"the deadline", {10, 10, 5, 4}, true, InputPoll::Stop},
        {"the deadline also during a layout change", {900, 10, 5, 5}, true, InputPoll::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputStart start{{10, 10, 5, 4}, 0};
        EXPECT_EQ(judge_input_poll(start, c.sample, 5'000'000'000, c.expired), c.poll);
    }
}

TEST(InputPollAcrossLayoutChanges, ALateClockDoesNotOverflow) {
    InputStart start{{0, 0, 0, 0}, 0};
    EXPECT_EQ(judge_input_poll(start, {0, 0, 0, 1}, std::numeric_limits<int64_t>::max(), false), InputPoll::Rearm);
    EXPECT_EQ(start.settle_until_ns, std::numeric_limits<int64_t>::max());
}

}  // namespace
