/*
 * Feeds hand-written cursor readings to input_poll and checks at which reading, and how far from
 * the start, an InputWatch decides that the user is back; cursor_distance and quit_deadline are
 * checked on their own. The watch carries what one poll must remember for the next (start,
 * previous reading, suspected key, end of settling), so a sequence needs its own watch and its
 * readings in time order. Time is passed in as nanoseconds, so nothing sleeps. Table cases go
 * through run_polls; the layout tests call input_poll directly because they look at the result and
 * the watch between polls.
 */
#include "main/input_rule.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// Layout and event count keep their defaults, so a sequence built from this form alone shows one
// unchanging layout and can't rearm through a layout change.
constexpr InputReading at(int32_t x, int32_t y, uint32_t tick) { return {true, x, y, tick}; }
// The zeros matter: a watch that took them for a place would see a jump of 900 pixels from (500,
// 400), far over the 8 that are allowed.
constexpr InputReading failed() { return {false, 0, 0, 0}; }
// Lies outside the index range, so it can stand both for "did not stop" and for "the deadline does
// not pass".
constexpr int none = -1;

struct PollCase {
    const char* name;
    std::vector<InputReading> readings;  // the first is taken at arming, one more per poll
    // Counts the arming reading as 0, so 1 is the first poll after arming, 30 ms later.
    int stop_at;                         // index of the reading that stops, or none
    int64_t distance = 0;                // at the stop
    // With 0 even the arming reading is passed as expired, yet that reading still arms; the stop
    // is expected at index 1.
    int expired_from = none;             // the deadline has passed from this reading on
};

// Feeds the readings, one every 30 ms, until the watch stops; the index of the stopping reading, or none.
int run_polls(const PollCase& c, InputWatch& watch, InputPoll& last) {
    for (int i = 0; i < int(c.readings.size()); ++i) {
        // The test against none is needed because i >= -1 holds for every index and would expire
        // the whole sequence. The index times 30 ms is the clock: reading 9 is taken at 270 ms.
        last = input_poll(watch, c.readings[i], c.expired_from != none && i >= c.expired_from, i * 30'000'000ll);
        // Returns with last still holding the stopping poll, which is where the callers read the
        // distance.
        if (last.kind == InputPoll::Stop) return i;
    }
    return none;
}

// Pins two ways to stop besides the deadline. A place more than 8 pixels from the start stops at
// once: 9 does, 8 does not. A new tick at an unchanged place is first only suspected to be a key
// and stops at the next good reading if the cursor is still there, since a move's tick and place
// may show up one poll apart.
TEST(InputPolls, StopOnKeysMovesAndTheDeadlineOnly) {
    // In the nudge-then-key case tick 8 comes with the move to 104 and is explained by it; tick 20
    // at index 4 comes with no move, and index 5 confirms it at distance 4. "Still" means
    // unchanged since the previous reading, not back at the start: jitter landing on (100, 100)
    // with a new tick has distance 0 and is no key. Ticks are compared for being different, not
    // larger, or the wrap from 0xFFFFFFF0 to 3 would be missed.
    const PollCase cases[] = {
        {"nothing happens", {at(100, 100, 7), at(100, 100, 7), at(100, 100, 7), at(100, 100, 7)}, none},
        {"a key with the cursor at its start, seen still once more",
         {at(100, 100, 7), at(100, 100, 7), at(100, 100, 9), at(100, 100, 9)}, 3, 0},
        {"a key and then another before the second look",
         {at(100, 100, 7), at(100, 100, 9), at(100, 100, 11)}, 2, 0},
        {"a nudge of 4 pixels, then a key",
         {at(100, 100, 7), at(104, 100, 8), at(104, 100, 8), at(104, 100, 8), at(104, 100, 20), at(104, 100, 20)},
         5, 4},
        {"a nudge, then jitter that lands back on the start point",
         {at(100, 100, 7), at(103, 100, 8), at(103, 101, 9), at(100, 100, 10), at(100, 100, 10), at(100, 100, 10)},
         none},
        {"jitter around the start point, every poll",
         {at(100, 100, 7), at(102, 100, 8), at(100, 100, 9), at(99, 101, 10), at(100, 100, 11), at(101, 99, 12)},
         none},
        {"a drift of one pixel a poll stops at 9",
         {at(0, 0, 1), at(1, 0, 2), at(2, 0, 3), at(3, 0, 4), at(4, 0, 5), at(5, 0, 6), at(6, 0, 7), at(7, 0, 8),
          at(8, 0, 9), at(9, 0, 10)},
         9, 9},
        {"moved more than 8 pixels at once", {at(100, 100, 7), at(105, 104, 8)}, 1, 9},
        {"moved 8 by a program, no input event", {at(100, 100, 7), at(108, 100, 7), at(108, 100, 7)}, none},
        {"moved 9 by a program, no input event", {at(100, 100, 7), at(109, 100, 7)}, 1, 9},
        {"a move's time seen a poll before its place",
         {at(100, 100, 7), at(100, 100, 8), at(103, 100, 8), at(103, 100, 8), at(103, 100, 8)}, none},
        {"a move's place seen a poll before its time",
         {at(100, 100, 7), at(103, 100, 7), at(103, 100, 8), at(103, 100, 8), at(103, 100, 8)}, none},
        {"a key after a move whose time came late still counts",
         {at(100, 100, 7), at(103, 100, 7), at(103, 100, 8), at(103, 100, 8), at(103, 100, 30), at(103, 100, 30)},
         5, 3},
        {"the tick wraps around", {at(5, 5, 0xFFFFFFF0u), at(5, 5, 3), at(5, 5, 3)}, 2, 0},
        {"a failed read at arming does not arm at (0, 0)",
         {failed(), at(500, 400, 7), at(500, 400, 7), at(500, 400, 7)}, none},
        {"failed reads at arming, then a key once armed",
         {failed(), failed(), at(500, 400, 7), at(500, 400, 7), at(500, 400, 9), at(500, 400, 9)}, 5, 0},
        {"failed reads later are no move",
         {at(500, 400, 7), at(500, 400, 7), failed(), failed(), at(500, 400, 7), at(500, 400, 7)}, none},
        {"failed reads after a nudge, then the same place",
         {at(500, 400, 7), at(503, 400, 8), failed(), at(503, 400, 8), at(503, 400, 8)}, none},
        {"input while the reads failed: a key once they come back",
         {at(500, 400, 7), failed(), failed(), at(500, 400, 40), at(500, 400, 40)}, 4, 0},
        {"a suspected key is confirmed across a failed read",
         {at(500, 400, 7), at(500, 400, 9), failed(), at(500, 400, 9)}, 3, 0},
        {"a move after a failed read is still measured from the start",
         {at(500, 400, 7), failed(), at(509, 400, 8)}, 2, 9},
        {"the deadline stops at the first poll after arming", {at(1, 2, 3), at(1, 2, 3)}, 1, 0, 0},
        {"the deadline stops while resting off the start",
         {at(1, 2, 3), at(4, 2, 4), at(4, 2, 4), at(4, 2, 4)}, 2, 3, 2},
        {"the deadline stops while the reads fail", {at(1, 2, 3), failed(), failed()}, 2, 0, 2},
        {"the deadline stops before any good reading", {failed(), failed()}, 1, 0, 1},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watch for each case; a used one would already be armed at the last case's start.
        InputWatch watch;
        InputPoll last{};
        const int stopped = run_polls(c, watch, last);
        EXPECT_EQ(stopped, c.stop_at);
        // Without a stop the case's distance is just its default, so there is nothing to compare.
        if (stopped != none) EXPECT_EQ(last.distance, c.distance);
    }
}

// A reading during which the watcher was told of `events` input events.
constexpr InputReading told(int32_t x, int32_t y, uint32_t tick, uint32_t events) {
    // The 0 is the layout, spelled out only to reach the event count behind it.
    return {true, x, y, tick, 0, events};
}

// Events reported with a new tick, or shortly after it, explain that tick as motion too small to
// move the cursor. A watch that has been told of no events falls back on the rule of the second
// look.
TEST(InputPolls, ANewTimeThatCameWithInputEventsIsNoKey) {
    // Trace of the unexplained time: events at index 1 show that they are reported at all, and
    // tick 9 first appears at index 2, 60 ms. The wait runs to 260 ms, so index 8 (240 ms) still
    // watches and index 9 (270 ms) stops. In the last case the events arrive at index 4, 120 ms,
    // inside that wait, and clear the suspicion.
    const PollCase cases[] = {
        {"motion that moves the cursor by nothing, with its time",
         {at(100, 100, 7), told(100, 100, 8, 3), at(100, 100, 8), at(100, 100, 8), at(100, 100, 8)}, none},
        {"events without motion, a new time every poll",
         {at(100, 100, 7), told(100, 100, 8, 1), told(100, 100, 9, 1), told(100, 100, 10, 2), at(100, 100, 10)}, none},
        {"the events come a poll after their time",
         {at(100, 100, 7), at(100, 100, 8), told(100, 100, 8, 2), at(100, 100, 8), at(100, 100, 8)}, none},
        {"a bump while resting 4 pixels off the start",
         {at(100, 100, 7), told(104, 100, 8, 2), told(104, 100, 9, 5), at(104, 100, 9), at(104, 100, 9)}, none},
        {"no events at all: the new time is a key, as without them",
         {at(100, 100, 7), at(100, 100, 8), at(100, 100, 8)}, 2, 0},
        // Events came before, so a time without them waits their lag (200 ms) for them.
        {"events came before, then a time that none explains",
         {at(100, 100, 7), told(101, 100, 8, 1), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9),
          at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9)},
         9, 1},
        {"events came before; the late ones explain the time",
         {at(100, 100, 7), told(101, 100, 8, 1), at(101, 100, 9), at(101, 100, 9), told(101, 100, 9, 1),
          at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9), at(101, 100, 9)},
         none},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputWatch watch;
        InputPoll last{};
        const int stopped = run_polls(c, watch, last);
        EXPECT_EQ(stopped, c.stop_at);
        if (stopped != none) EXPECT_EQ(last.distance, c.distance);
    }
}

TEST(InputPolls, ArmOnTheFirstGoodReadingAndReportFailedSpellsOnce) {
    InputWatch watch;
    // The last reading is 3 pixels from the start and brings a new tick, so it is a small move and
    // watching goes on. The step before it failed, which must not disarm the watch.
    const std::vector<std::pair<InputReading, InputPoll::Kind>> steps = {
        {failed(), InputPoll::Skipped},        {failed(), InputPoll::Skipped},
        {at(-20, 30, 5), InputPoll::Armed},    {at(-20, 30, 5), InputPoll::Watching},
        {failed(), InputPoll::Skipped},        {at(-22, 31, 6), InputPoll::Watching},
    };
    std::vector<bool> began;
    for (const auto& [reading, kind] : steps) {
        // The clock argument is left to its default; no step here changes the layout or depends on
        // elapsed time.
        const InputPoll poll = input_poll(watch, reading, false);
        EXPECT_EQ(poll.kind, kind);
        began.push_back(poll.failure_began);
    }
    // True at the first failure of a spell and false for the rest of it; a good reading in between
    // lets the next spell be reported again.
    EXPECT_EQ(began, (std::vector<bool>{true, false, false, false, true, false}));
    // The start stays at the arming reading, though the cursor has since moved to (-22, 31). Were
    // it to follow the cursor, a slow drift would never add up to a stop.
    EXPECT_EQ(watch.start.x, -20);
    EXPECT_EQ(watch.start.y, 30);
    EXPECT_EQ(watch.start.tick, 5u);
    // The previous reading does follow, as the next poll must tell a new tick or place from one
    // already seen.
    EXPECT_EQ(watch.previous.tick, 6u);
}

TEST(CursorDistance, SumsBothOffsetsWithoutOverflow) {
    // The offsets are added, not taken as a straight line: 3 + 4 = 7, where the diagonal would be
    // 5.
    EXPECT_EQ(cursor_distance(10, 10, 13, 6), 7);
    EXPECT_EQ(cursor_distance(-5, 0, 5, 0), 10);
    EXPECT_EQ(cursor_distance(0, 0, 0, 0), 0);
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    // One offset alone is 2^32 - 1, too large for int32_t, so both the subtraction and the sum
    // have to be done in 64 bits. Widening hi does the same for the expected value.
    EXPECT_EQ(cursor_distance(lo, lo, hi, hi), 2 * (int64_t(hi) - lo));
}

struct QuitCase {
    const char* name;
    std::u16string text;
    // Empty when the text must be rejected. Zero is a valid offset and means a deadline right now.
    std::optional<int64_t> offset_ns;  // from now
};

// The whole text has to be a number, with no blanks, hex or names. Values too small for a double
// count as zero, while those too large are rejected. The sign is judged apart from the rounded
// value: -0 passes, but -1e-400 is refused although it would round to zero.
TEST(QuitDeadline, ParsesPlainDecimalSeconds) {
    // A start other than zero shows that the result is a point on the clock and not a duration:
    // "2.5" has to give 1'002'500'000'000.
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
        // Has to be an ASSERT: the next line dereferences the expected offset, which exists only
        // if both sides agree.
        ASSERT_EQ(deadline.has_value(), c.offset_ns.has_value());
        if (deadline) EXPECT_EQ(*deadline - now, *c.offset_ns);
    }
}

TEST(QuitDeadline, RejectsWhatWouldPassTheClocksEnd) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    // 9.2e9 s is about 2^63 ns: it fits from zero but not from a later reading.
    EXPECT_TRUE(quit_deadline(u"9.2e9", 0).has_value());
    // Half the range is about 4.6e18 ns; adding 9.2e18 passes the maximum of about 9.22e18, so the
    // sum has to be checked and not just the parsed value.
    EXPECT_FALSE(quit_deadline(u"9.2e9", max / 2).has_value());
    EXPECT_FALSE(quit_deadline(u"1", max).has_value());
    // The bound is inclusive: adding nothing at the very end of the clock still gives a deadline.
    EXPECT_EQ(quit_deadline(u"0", max), max);
}

}  // namespace

namespace {

// The watcher's polls around a change of the monitor layout, one reading after another.
struct LayoutStep {
    const char* what;
    // Turned into nanoseconds for input_poll. Steps given as a number plus the settling time lie
    // past the end of the settling that began at 60 ms.
    int64_t ms;  // since arming
    InputReading reading;
    bool expired;
    InputPoll::Kind kind;
};

// An overload with the layout as fourth value; a change of that number between readings is what
// input_poll takes for a layout change.
InputReading at(int32_t x, int32_t y, uint32_t tick, uint64_t layout) { return {true, x, y, tick, layout}; }

// While the layout settles, a jump or a lone new tick is put down to the system: the watch takes
// the reading as its new start and does not stop. Afterwards the usual rules apply from that
// start, (500, 300): 504 is jitter of 4 pixels, 509 is 9 away and stops.
TEST(InputPollAcrossLayoutChanges, TakesTheStartAgainWithoutAFalseExit) {
    const int64_t ms = 1'000'000;
    const int64_t settle = layout_settle_ns / ms;
    const LayoutStep steps[] = {
        {"resting", 30, at(100, 100, 7, 1), false, InputPoll::Watching},
        {"the layout changes and the cursor jumps with it", 60, at(-1820, 100, 7, 2), false, InputPoll::Rearmed},
        {"resting at the new place", 90, at(-1820, 100, 7, 2), false, InputPoll::Watching},
        {"the system moves the cursor again while the layout settles", 120, at(500, 300, 8, 2), false,
         InputPoll::Rearmed},
        {"a new time alone while it settles", 150, at(500, 300, 9, 2), false, InputPoll::Rearmed},
        {"resting after the settling time", 150 + settle, at(500, 300, 9, 2), false, InputPoll::Watching},
        {"still resting", 180 + settle, at(500, 300, 9, 2), false, InputPoll::Watching},
        {"jitter after it", 210 + settle, at(504, 300, 10, 2), false, InputPoll::Watching},
        {"a real move from the new start", 240 + settle, at(509, 300, 11, 2), false, InputPoll::Stop},
    };
    InputWatch watch;
    ASSERT_EQ(input_poll(watch, at(100, 100, 7, 1), false, 0).kind, InputPoll::Armed);
    for (const LayoutStep& step : steps) {
        SCOPED_TRACE(step.what);
        // Copied before the poll, since a rearm overwrites watch.start.
        const InputReading before = watch.start;
        const InputPoll poll = input_poll(watch, step.reading, step.expired, step.ms * ms);
        EXPECT_EQ(poll.kind, step.kind);
        // The start holds the layout last seen, because a rearm takes over the reading's layout
        // along with its place. A later reading with the same layout is therefore no new change.
        EXPECT_EQ(poll.layout_changed, step.reading.layout != before.layout);
        // A rearm takes the reading whole, tick included; with the old tick kept, the next still
        // reading would look like a key.
        const InputReading& expected = step.kind == InputPoll::Rearmed ? step.reading : before;
        EXPECT_EQ(watch.start.x, expected.x);
        EXPECT_EQ(watch.start.y, expected.y);
        EXPECT_EQ(watch.start.tick, expected.tick);
    }
}

TEST(InputPollAcrossLayoutChanges, AKeyAfterTheSettlingTimeStillEndsTheRun) {
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(10, 10, 5, 1), false, 0);
    EXPECT_EQ(input_poll(watch, at(900, 10, 5, 2), false, 30 * ms).kind, InputPoll::Rearmed);
    // Exactly the end of the settling time, which no longer belongs to it: a new tick here is
    // suspected as a key instead of causing a rearm.
    const int64_t later = 30 * ms + layout_settle_ns;
    EXPECT_EQ(input_poll(watch, at(900, 10, 6, 2), false, later).kind, InputPoll::Watching);  // a key, once
    EXPECT_EQ(input_poll(watch, at(900, 10, 6, 2), false, later + 30 * ms).kind, InputPoll::Stop);  // still: a key
}

// Settling is limited to 1 s within any 3 s, so a run of changes can't keep extending it. The
// change at 1900 ms finds 900 ms used since 1000 ms and gets the remaining 100, which leaves the
// end at 2000 ms.
TEST(InputPollAcrossLayoutChanges, AChangeWhileSettlingTakesOnlyWhatIsLeftOfTheBound) {
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(0, 0, 1, 1), false, 0);
    EXPECT_EQ(input_poll(watch, at(0, 0, 1, 2), false, 1000 * ms).kind, InputPoll::Rearmed);
    EXPECT_EQ(input_poll(watch, at(0, 0, 1, 3), false, 1900 * ms).kind, InputPoll::Rearmed);  // applied: a second change
    EXPECT_EQ(watch.settle_until_ns, 2000 * ms) << "1 s in all within 3 s";
    EXPECT_EQ(input_poll(watch, at(300, 0, 2, 3), false, 1950 * ms).kind, InputPoll::Rearmed);
    // The rearm at 1950 ms moved the start to (300, 0), so going back to (0, 0) after settling is
    // a move of 300 pixels.
    EXPECT_EQ(input_poll(watch, at(0, 0, 3, 3), false, 2010 * ms).kind, InputPoll::Stop);
    InputWatch later;
    input_poll(later, at(0, 0, 1, 1), false, 0);
    input_poll(later, at(0, 0, 1, 2), false, 1000 * ms);
    // The 3 s before 4100 ms begin at 1100 ms, and the first settling ran until 2000 ms: 900 ms
    // are used and 100 remain.
    EXPECT_EQ(input_poll(later, at(0, 0, 1, 3), false, 4100 * ms).kind, InputPoll::Rearmed);
    EXPECT_EQ(later.settle_until_ns, 4200 * ms) << "900 ms of the first settling lie within the last 3 s";
    // Three seconds after that, a whole second again.
    EXPECT_EQ(input_poll(later, at(0, 0, 1, 4), false, 7200 * ms).kind, InputPoll::Rearmed);
    EXPECT_EQ(later.settle_until_ns, 8200 * ms);
    EXPECT_EQ(input_poll(later, at(300, 0, 2, 4), false, 8100 * ms).kind, InputPoll::Rearmed);
}

// A monitor that comes and goes every 1.2 s, each change seen twice (the message, then the layout
// applied 500 ms later), polled every 30 ms.
uint64_t flapping_layout(int64_t ms) {
    // The number grows with each change and no layout comes back: 1 from 0 ms, 2 from 500, 3 from
    // 1200, 4 from 1700. At 1750 ms, for example, the period is 1 and 550 ms have passed in it,
    // giving 2 + 1 + 1 = 4.
    const int64_t period = ms / 1200, into = ms % 1200;
    return uint64_t(2 * period + (into >= 500 ? 1 : 0)) + 1;
}

TEST(InputPollAcrossLayoutChanges, AFlappingMonitorSettlesAtMostASecondInAnyThree) {
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(100, 100, 1, flapping_layout(0)), false, 0);
    std::vector<int64_t> settling;  // the polls made while settling
    for (int64_t t = 30; t <= 20'000; t += 30) {
        const InputPoll poll = input_poll(watch, at(100, 100, 1, flapping_layout(t)), false, t * ms);
        ASSERT_NE(poll.kind, InputPoll::Stop) << t;
        // A poll that sees the change itself is left out, as it rearms whether or not any settling
        // time is left.
        if (t * ms < watch.settle_until_ns && !poll.layout_changed) settling.push_back(t);
    }
    // Without this the loop below would pass with nothing to check if settling never took place.
    ASSERT_FALSE(settling.empty());
    // Slides a 3 s window over the polls, starting it at each settling poll in turn; j ends at the
    // first one outside. Each poll stands for 30 ms, and the one extra allows for where the polls
    // fall: 34 polls (1020 ms) pass, 35 do not.
    for (std::size_t i = 0; i < settling.size(); ++i) {
        std::size_t j = i;
        while (j < settling.size() && settling[j] < settling[i] + 3000) ++j;
        EXPECT_LE(int64_t(j - i) * 30, 1000 + 30) << "the 3 s from " << settling[i] << " ms";
    }
}

TEST(InputPollAcrossLayoutChanges, AFlappingMonitorDoesNotStopAMoveFromEndingTheRun) {
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(100, 100, 1, flapping_layout(0)), false, 0);
    uint32_t tick = 1;
    int64_t stopped = -1;
    for (int64_t t = 30; t <= 11'000 && stopped < 0; t += 30) {
        // From the second change on, moves of 400 pixels back and forth, one every 357 ms, each
        // with its input time.
        const int64_t moves = t < 1000 ? 0 : (t - 1000) / 357 + 1;
        // Odd moves are at 500, even ones at 100. At 1020 ms the first move is seen at 500, at
        // 1380 ms the second one back at 100.
        const int32_t x = moves % 2 ? 500 : 100;
        // The 30 ms span after a move starts holds exactly one poll, the first to see the new
        // place, so the tick advances once per move and together with it.
        if (t >= 1000 && (t - 1000) % 357 < 30) ++tick;
        if (input_poll(watch, at(x, 100, tick, flapping_layout(t)), false, t * ms).kind == InputPoll::Stop) stopped = t;
    }
    EXPECT_GE(stopped, 0) << "28 moves in 10 s did not end the run";
    // At most one second in three is spent settling, so moves 357 ms apart must soon fall outside
    // it, and one of them has to stop the watch within 3 s of the first.
    EXPECT_LT(stopped, 1000 + 3000);
}

TEST(InputPollAcrossLayoutChanges, ARearmForgetsAKeySuspectedBeforeIt) {
    // A new time with the cursor still, then the layout changes before a second look: the time was
    // the change's, and nothing that follows with the cursor at rest is a key.
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(100, 100, 7, 1), false, 0);
    EXPECT_EQ(input_poll(watch, at(100, 100, 8, 1), false, 30 * ms).kind, InputPoll::Watching);
    EXPECT_TRUE(watch.key_suspected);
    EXPECT_EQ(input_poll(watch, at(-1820, 100, 8, 2), false, 60 * ms).kind, InputPoll::Rearmed);
    // Runs well past the end of the settling time, because a suspicion or an old tick that
    // survived the rearm might show itself only once new ticks count as keys again.
    for (int64_t t = 90; t < 90 + 3 * layout_settle_ns / ms; t += 30) {
        SCOPED_TRACE(t);
        ASSERT_EQ(input_poll(watch, at(-1820, 100, 8, 2), false, t * ms).kind, InputPoll::Watching);
    }
}

// The deadline goes before both kinds of rearm: the poll that sees the layout change and a poll
// made while it settles.
TEST(InputPollAcrossLayoutChanges, TheDeadlineStopsAlsoWhileTheLayoutChanges) {
    const int64_t ms = 1'000'000;
    InputWatch watch;
    input_poll(watch, at(10, 10, 5, 4), false, 0);
    EXPECT_EQ(input_poll(watch, at(900, 10, 5, 5), true, 30 * ms).kind, InputPoll::Stop);
    InputWatch settling;
    input_poll(settling, at(10, 10, 5, 4), false, 0);
    input_poll(settling, at(900, 10, 5, 5), false, 30 * ms);
    EXPECT_EQ(input_poll(settling, at(900, 10, 5, 5), true, 60 * ms).kind, InputPoll::Stop);
}

TEST(InputPollAcrossLayoutChanges, ALateClockDoesNotOverflow) {
    InputWatch watch;
    input_poll(watch, at(0, 0, 0, 0), false, 0);
    EXPECT_EQ(input_poll(watch, at(0, 0, 0, 1), false, std::numeric_limits<int64_t>::max()).kind, InputPoll::Rearmed);
    // The end of settling is held at the maximum. Adding the settling time there would overflow a
    // signed integer, which is undefined, and a wrapped, negative end would already lie in the
    // past.
    EXPECT_EQ(watch.settle_until_ns, std::numeric_limits<int64_t>::max());
}

}  // namespace
