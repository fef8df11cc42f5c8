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

// What a millisecond's counts are held to: far beyond the limit, and no sum of them can overflow.
constexpr int64_t motion_cap = int64_t(1) << 40;

int64_t capped(int64_t v) { return v > motion_cap ? motion_cap : v < -motion_cap ? -motion_cap : v; }

// Whether `earlier` lies a whole window or more before `later` (earlier <= later), for any times.
bool window_apart(int64_t earlier, int64_t later) {
    return uint64_t(later) - uint64_t(earlier) >= uint64_t(deliberate_move_ms);
}

// Adds the counts at `ms` and lets go of those a window old. Each step stays within the cap, and a
// window holds at most one step a millisecond, so that no sum can overflow however many counts come.
void add_motion(RawMotion& motion, int64_t ms, int64_t dx, int64_t dy) {
    if (motion.latest_ms && ms < *motion.latest_ms) ms = *motion.latest_ms;
    motion.latest_ms = ms;
    while (!motion.steps.empty() && window_apart(motion.steps.front().ms, ms)) {
        motion.dx -= motion.steps.front().dx;
        motion.dy -= motion.steps.front().dy;
        motion.steps.pop_front();
    }
    if (dx == 0 && dy == 0) return;
    if (motion.steps.empty() || motion.steps.back().ms != ms) motion.steps.push_back({ms, 0, 0});
    RawStep& step = motion.steps.back();
    const int64_t step_dx = capped(step.dx + dx), step_dy = capped(step.dy + dy);
    motion.dx += step_dx - step.dx;
    motion.dy += step_dy - step.dy;
    step.dx = step_dx;
    step.dy = step_dy;
}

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
    add_motion(motion, event.ms, event.x, event.y);
    const int64_t d = magnitude(motion.dx) + magnitude(motion.dy);
    return {d > input_jitter_limit, d};
}

bool hook_passes_on(RawInputEvent::Kind kind) { return kind == RawInputEvent::Position; }
