/*
 * Runs of input events are fed one at a time to raw_input_verdict, which answers after each
 * whether to stop and at what distance. A RawMotion carries the relative counts from one call to
 * the next, so one object has to serve a whole run; absolute and hooked points are measured
 * against the start point passed in instead. A distance of 8 is tolerated and 9 stops. The last
 * test also checks the scaling of absolute data to pixels by itself.
 */
#include "main/raw_input_rule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Kind = RawInputEvent::Kind;

constexpr RawInputEvent key(Kind kind) { return {kind}; }
constexpr RawInputEvent moved(int32_t dx, int32_t dy) { return {Kind::Motion, false, dx, dy}; }
// Not pixels: x and y are on the 0 to 65535 scale that absolute_to_pixel spreads over an area,
// with 32768 in the middle.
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
        {"one count a step adds up to 9", {moved(1, 0), moved(1, 0), moved(1, 0), moved(1, 0), moved(1, 0),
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
        {"huge counts do not overflow", {moved(std::numeric_limits<int32_t>::max(), 0),
                                         moved(std::numeric_limits<int32_t>::max(), 0)}, 0, 2147483647},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, then shared by its events, since the sum builds up here.
        RawMotion motion;
        int stopped = none;
        RawVerdict last{};
        // Ends at the first stop, so last holds the verdict of the event that caused it.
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
