/*
 * Judges one input event at a time: presses and releases by kind alone, cursor points and absolute
 * data by distance from the start point, relative motion by a running total. That total, in the
 * caller's RawMotion, is the only state carried between calls, so the same object has to come back
 * with each event. A distance equal to the jitter limit does not stop yet.
 */
#include "main/raw_input_rule.h"

#include "main/input_rule.h"

int32_t absolute_to_pixel(int32_t value, int32_t origin, int32_t extent) {
    const int64_t v = value < 0 ? 0 : value > 65535 ? 65535 : value;
    // Dividing by 65536 keeps the top value inside the area: 65535 over an extent of 1920 gives
    // offset 1919, not 1920.
    const int64_t e = extent < 1 ? 1 : extent;
    const int64_t pixel = int64_t(origin) + v * e / 65536;
    return static_cast<int32_t>(pixel > INT32_MAX ? INT32_MAX : pixel < INT32_MIN ? INT32_MIN : pixel);
}

namespace {

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// Far beyond the limit, so that no sum of 32-bit steps can overflow.
constexpr int64_t motion_cap = int64_t(1) << 40;

int64_t capped(int64_t v) { return v > motion_cap ? motion_cap : v < -motion_cap ? -motion_cap : v; }

}  // namespace

RawVerdict raw_input_verdict(RawMotion& motion, const RawInputEvent& event, int32_t start_x, int32_t start_y,
                             const RawArea& area) {
    switch (event.kind) {
        case RawInputEvent::KeyDown:
        case RawInputEvent::Button:
            return {true, 0};
        case RawInputEvent::KeyUp:
        case RawInputEvent::ButtonUp:
            return {false, 0};
        case RawInputEvent::Position: {
            const int64_t d = cursor_distance(start_x, start_y, event.x, event.y);
            return {d > input_jitter_limit, d};
        }
        case RawInputEvent::Motion:
            break;
    }
    if (event.absolute) {
        const int32_t x = absolute_to_pixel(event.x, area.left, area.width);
        const int32_t y = absolute_to_pixel(event.y, area.top, area.height);
        const int64_t d = cursor_distance(start_x, start_y, x, y);
        return {d > input_jitter_limit, d};
    }
    motion.dx = capped(motion.dx + event.x);
    motion.dy = capped(motion.dy + event.y);
    // Signs are dropped only after summing per axis: totals of 3 and -2 give 5.
    const int64_t d = magnitude(motion.dx) + magnitude(motion.dy);
    return {d > input_jitter_limit, d};
}
