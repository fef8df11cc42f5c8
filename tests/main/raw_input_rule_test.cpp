#include "main/raw_input_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Kind = RawInputEvent::Kind;

constexpr RawInputEvent key(Kind kind) { return {kind}; }
constexpr RawInputEvent moved(int32_t dx, int32_t dy, int64_t ms = 0) { return {Kind::Motion, false, dx, dy, ms}; }
constexpr RawInputEvent absolute(int32_t x, int32_t y) { return {Kind::Motion, true, x, y}; }
constexpr RawInputEvent hooked(int32_t x, int32_t y) { return {Kind::Position, false, x, y}; }
constexpr int none = -1;

// Two monitors side by side, 1920 and 1280 pixels wide, as a per-monitor aware program sees them.
constexpr RawArea desktop = {0, 0, 3200, 1080};

struct RawCase {
    const char* name;
    std::vector<RawInputEvent> events;
    int stop_at;           // index of the event that stops, or none
    // Stays 0 when a key or button stops, even after motion: the key after a nudge of 4 expects 0,
    // not 4.
    int64_t distance = 0;  // at the stop
};

TEST(RawInput, KeysButtonsAndMotionAddingUp) {
    // The start point: the cursor at arming, physical pixels.
    constexpr int32_t x0 = 1600, y0 = 540;
    const RawCase cases[] = {
        {"a key", {key(Kind::KeyDown)}, 0},
        {"a button or the wheel", {moved(1, 0), key(Kind::Button)}, 1},
        {"releases of what was held before the start", {key(Kind::KeyUp), key(Kind::ButtonUp), key(Kind::KeyUp)}, none},
        {"a key after a nudge of 4", {moved(4, 0), key(Kind::KeyUp), key(Kind::KeyDown)}, 2},
        {"events without motion", {moved(0, 0), moved(0, 0), moved(0, 0), moved(0, 0)}, none},
        {"a bumped desk: counts that cancel out",
         {moved(3, -2), moved(-3, 2), moved(5, 1), moved(-5, -1), moved(2, 2), moved(-2, -2), moved(4, 4)}, none},
        {"one count an event adds up to 9 at once", {moved(1, 0), moved(1, 0), moved(1, 0), moved(1, 0), moved(1, 0),
                                                     moved(1, 0), moved(1, 0), moved(1, 0), moved(1, 0)}, 8, 9},
        {"both axes count", {moved(4, 0), moved(0, -5)}, 1, 9},
        {"a single large move", {moved(-448, 0)}, 0, 448},
        {"absolute data at the start point", {absolute(32768, 32768), absolute(32768, 32768)}, none},
        {"absolute jitter within the limit", {absolute(32768 + 100, 32768), absolute(32768 - 60, 32768 + 200)}, none},
        {"absolute data that moves 20 pixels", {absolute(32768 + 410, 32768)}, 0, 20},
        {"absolute data does not add to the relative sum",
         {moved(8, 0), absolute(32768, 32768), absolute(32768, 32768)}, none},
        {"a hook's point within the limit", {hooked(1603, 544), hooked(1598, 540)}, none},
        {"a hook's point off by 9", {hooked(1603, 544), hooked(1605, 536)}, 1, 9},
        {"a hook's point off by exactly 8 is not more than 8", {hooked(1608, 540), hooked(1596, 536)}, none},
        {"absolute data off by exactly 8", {absolute(32768 + 164, 32768)}, none},
        {"huge counts do not overflow", {moved(std::numeric_limits<int32_t>::max(), 0),
                                         moved(std::numeric_limits<int32_t>::max(), 0)}, 0, 2147483647},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawMotion motion;
        int stopped = none;
        RawVerdict last{};
        for (int i = 0; i < int(c.events.size()) && stopped == none; ++i) {
            last = raw_input_verdict(motion, c.events[i], x0, y0, desktop);
            if (last.stop) stopped = i;
        }
        EXPECT_EQ(stopped, c.stop_at);
        if (stopped != none) EXPECT_EQ(last.distance, c.distance);
    }
}

TEST(RawInput, MotionKeepsAddingUpAcrossAStartTakenAgain) {
    RawMotion motion;
    // Relative counts do not depend on the start point: 5 here and 4 below make 9, which stops.
    EXPECT_FALSE(raw_input_verdict(motion, moved(5, 0), 100, 100, desktop).stop);
    // The layout changed and the start point moved with the cursor: the device did not move.
    EXPECT_TRUE(raw_input_verdict(motion, moved(4, 0), -1820, 100, desktop).stop);
}

RawVerdict run_events(RawMotion& motion, const std::vector<RawInputEvent>& events, int& stopped) {
    RawVerdict last{};
    stopped = none;
    for (int i = 0; i < int(events.size()) && stopped == none; ++i) {
        last = raw_input_verdict(motion, events[i], 0, 0, desktop);
        if (last.stop) stopped = i;
    }
    return last;
}

// Single counts `ms_apart` apart, one direction.
std::vector<RawInputEvent> single_counts(int count, int64_t ms_apart, int64_t from_ms = 0) {
    std::vector<RawInputEvent> events;
    for (int i = 0; i < count; ++i) events.push_back(moved(1, 0, from_ms + i * ms_apart));
    return events;
}

// Relative counts are the device's: a stray count of a sensor on glass, a desk that shakes or a
// weak battery is 0.01 to 0.06 mm, and the cursor moves by a pixel or less for it. Only motion
// that adds up within a second is a hand on the mouse.
TEST(RawInput, StrayCountsNeverAddUp) {
    auto join = [](std::vector<RawInputEvent> a, const std::vector<RawInputEvent>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const RawCase cases[] = {
        {"9 single counts over an hour", single_counts(9, 450'000), none},
        {"a count every 1.2 s all night", single_counts(30'000, 1'200), none},
        {"9 counts within 100 ms", single_counts(9, 12), 8, 9},
        {"9 counts within 999 ms", join(single_counts(8, 125), {moved(1, 0, 999)}), 8, 9},
        {"9 counts, the first a second before the last", join(single_counts(8, 125), {moved(1, 0, 1000)}), none},
        {"and one more just after", join(join(single_counts(8, 125), {moved(1, 0, 1000)}), {moved(1, 0, 1001)}), 9, 9},
        {"counts that cancel out within the second",
         {moved(5, 0, 0), moved(-5, 0, 100), moved(3, -3, 200), moved(-3, 3, 300), moved(4, 4, 400)}, none},
        {"a move that cancelled out does not count later", {moved(6, 0, 0), moved(-6, 0, 300), moved(9, 0, 5000)}, 2, 9},
        {"a quick move hours into the night", join(single_counts(8, 600'000), {moved(5, 0, 9'000'000), moved(4, 1, 9'000'050)}),
         9, 10},
        {"an event whose time goes back counts at the latest time",
         {moved(5, 0, 5000), moved(0, 0, 6500), moved(4, 0, 5600)}, none},
        {"events without counts keep nothing", join(single_counts(8, 0), {moved(0, 0, 2000), moved(1, 0, 2001)}), none},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawMotion motion;
        int stopped = none;
        const RawVerdict last = run_events(motion, c.events, stopped);
        EXPECT_EQ(stopped, c.stop_at);
        if (stopped != none) EXPECT_EQ(last.distance, c.distance);
    }
}

// A hand that moves the mouse slowly but on purpose: `mm_per_s` along (dx, dy), reported at
// 125 Hz as whole counts of a `dpi` sensor, for `seconds`.
std::vector<RawInputEvent> slow_move(double dpi, double mm_per_s, double seconds, int dx, int dy) {
    std::vector<RawInputEvent> events;
    const double counts_per_ms = dpi / 25.4 * mm_per_s / 1000;
    int64_t reported = 0;
    for (int64_t ms = 8; ms <= seconds * 1000; ms += 8) {
        const int64_t due = int64_t(std::floor(counts_per_ms * double(ms)));
        // A mouse reports only when it has counts.
        if (due > reported) events.push_back(moved(int32_t(due - reported) * dx, int32_t(due - reported) * dy, ms));
        reported = due;
    }
    return events;
}

TEST(RawInput, ASlowRealMoveEndsTheRunWithinASecond) {
    const struct {
        const char* name;
        double dpi;
        double mm_per_s;
        int dx;
        int dy;
    } cases[] = {
        {"400 DPI, 1 cm in 10 s", 400, 1, 1, 0},
        {"400 DPI, 3 cm in 10 s", 400, 3, 0, -1},
        {"400 DPI, 5 cm in 5 s, diagonal", 400, 10, 1, 1},
        {"800 DPI, 2 cm in 10 s", 800, 2, -1, 0},
        {"1600 DPI, 1 cm in 10 s", 1600, 1, 0, 1},
        {"3200 DPI, 1 cm in 10 s", 3200, 1, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RawInputEvent> events = slow_move(c.dpi, c.mm_per_s, 10, c.dx, c.dy);
        RawMotion motion;
        int stopped = none;
        run_events(motion, events, stopped);
        ASSERT_NE(stopped, none);
        EXPECT_LE(events[stopped].ms, 1000) << "stopped at " << events[stopped].ms << " ms";
    }
}

// With the low-level hooks held, the system moves the cursor only for the moves a hook passes
// on, and each hook point is where the cursor would go: the cursor before the event plus its step.
TEST(RawInput, HookPointsAddUpAsTheCursorMoves) {
    const struct {
        const char* name;
        int32_t step_x;
        int32_t step_y;
        int stop_at;
        int64_t distance;
    } cases[] = {
        {"3 px an event", 3, 0, 2, 9},
        {"2 px an event: 8 is not more than 8", 0, -2, 4, 10},
        {"1 px an event, diagonal", 1, 1, 4, 10},
        {"1 px an event", -1, 0, 8, 9},
    };
    constexpr int32_t x0 = 1600, y0 = 540;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawMotion motion;
        int32_t cursor_x = x0, cursor_y = y0;
        int stopped = none;
        RawVerdict last{};
        for (int i = 0; i < 200 && stopped == none; ++i) {
            const RawInputEvent point = hooked(cursor_x + c.step_x, cursor_y + c.step_y);
            last = raw_input_verdict(motion, point, x0, y0, desktop);
            if (last.stop) stopped = i;
            if (hook_passes_on(point.kind)) {
                cursor_x = point.x;
                cursor_y = point.y;
            }
        }
        EXPECT_EQ(stopped, c.stop_at);
        EXPECT_EQ(last.distance, c.distance);
    }
    // What ends the run never reaches the program in front.
    for (const Kind kind : {Kind::KeyDown, Kind::KeyUp, Kind::Button, Kind::ButtonUp}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(hook_passes_on(kind));
    }
}

TEST(RawInput, AbsoluteDataSpansTheGivenArea) {
    EXPECT_EQ(absolute_to_pixel(0, -1280, 3200), -1280);
    EXPECT_EQ(absolute_to_pixel(65535, -1280, 3200), -1280 + 3199);
    EXPECT_EQ(absolute_to_pixel(32768, 0, 1920), 960);
    EXPECT_EQ(absolute_to_pixel(-5, 0, 1920), 0);
    // Values off the scale are clamped to the edge pixels; the last one is start + size - 1.
    EXPECT_EQ(absolute_to_pixel(70000, 0, 1920), 1919);
    EXPECT_EQ(absolute_to_pixel(100, 0, 0), 0);
    // The primary monitor alone, when the data is not for the virtual desktop.
    RawMotion motion;
    const RawArea primary = {0, 0, 1920, 1080};
    // 65535 is pixel 1919 here, 4 + 4 = 8 away from the start; across the desktop it is 3199,
    // which is 1284 + 4 away and stops.
    EXPECT_FALSE(raw_input_verdict(motion, absolute(65535, 0), 1915, 4, primary).stop);
    EXPECT_TRUE(raw_input_verdict(motion, absolute(65535, 0), 1915, 4, desktop).stop);
}

}  // namespace
