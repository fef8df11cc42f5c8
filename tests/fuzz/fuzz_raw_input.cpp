// The raw-input rule over any sequence of events, times, start points and areas. Checked against
// the rule as stated: keys and buttons pressed stop, releases never do; relative motion stops once
// the signed sums of its counts within the last second (an event's time never going back) are more
// than 8 from zero in all; absolute data and hook points stop when more than 8 pixels from the
// start point, absolute data landing inside its area; a hook passes on moves only.
// Input: the start point and the area as little-endian 32-bit numbers (x0, y0, left, top, width,
// height), then seven bytes per event: the kind (low three bits; bit 3 absolute), x and y as
// little-endian 16-bit numbers (signed for relative motion and points, 0..65535 for absolute data),
// and the milliseconds since the event before as a signed little-endian 16-bit number.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "main/input_rule.h"
#include "main/raw_input_rule.h"

namespace {

struct Counted {
    int64_t ms;
    int64_t dx;
    int64_t dy;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 24) return 0;
    int32_t head[6];
    std::memcpy(head, data, sizeof head);
    const int32_t x0 = head[0], y0 = head[1];
    const RawArea area = {head[2], head[3], head[4], head[5]};
    RawMotion motion;
    std::vector<Counted> counted;  // every relative event so far, at the time it counted
    int64_t ms = 0;
    for (std::size_t i = 24; i + 7 <= size; i += 7) {
        const int kind = data[i] & 7;
        const bool absolute = data[i] & 8;
        const uint16_t ux = static_cast<uint16_t>(data[i + 1] | (data[i + 2] << 8));
        const uint16_t uy = static_cast<uint16_t>(data[i + 3] | (data[i + 4] << 8));
        ms += int16_t(static_cast<uint16_t>(data[i + 5] | (data[i + 6] << 8)));
        RawInputEvent event{RawInputEvent::Motion};
        switch (kind) {
            case 0: event = {RawInputEvent::KeyDown}; break;
            case 1: event = {RawInputEvent::KeyUp}; break;
            case 2: event = {RawInputEvent::Button}; break;
            case 3: event = {RawInputEvent::ButtonUp}; break;
            case 4: event = {RawInputEvent::Position, false, int16_t(ux) + x0 / 2, int16_t(uy) + y0 / 2}; break;
            default:
                event = absolute ? RawInputEvent{RawInputEvent::Motion, true, ux, uy}
                                 : RawInputEvent{RawInputEvent::Motion, false, int16_t(ux), int16_t(uy), ms};
                break;
        }
        const RawVerdict verdict = raw_input_verdict(motion, event, x0, y0, area);
        FUZZ_CHECK(hook_passes_on(event.kind) == (event.kind == RawInputEvent::Position));
        switch (event.kind) {
            case RawInputEvent::KeyDown:
            case RawInputEvent::Button:
                FUZZ_CHECK(verdict.stop);
                break;
            case RawInputEvent::KeyUp:
            case RawInputEvent::ButtonUp:
                FUZZ_CHECK(!verdict.stop);
                break;
            case RawInputEvent::Position:
                FUZZ_CHECK(verdict.distance == cursor_distance(x0, y0, event.x, event.y));
                FUZZ_CHECK(verdict.stop == (verdict.distance > input_jitter_limit));
                break;
            case RawInputEvent::Motion:
                if (event.absolute) {
                    const int32_t px = absolute_to_pixel(event.x, area.left, area.width);
                    const int32_t py = absolute_to_pixel(event.y, area.top, area.height);
                    // Inside the area (an area of no width is one pixel).
                    FUZZ_CHECK(int64_t(px) >= area.left || px == INT32_MIN || px == INT32_MAX);
                    FUZZ_CHECK(int64_t(px) <= int64_t(area.left) + (area.width < 1 ? 0 : area.width - 1) || px == INT32_MAX);
                    FUZZ_CHECK(int64_t(py) >= area.top || py == INT32_MIN || py == INT32_MAX);
                    FUZZ_CHECK(verdict.distance == cursor_distance(x0, y0, px, py));
                    FUZZ_CHECK(verdict.stop == (verdict.distance > input_jitter_limit));
                } else {
                    const int64_t at = counted.empty() || ms > counted.back().ms ? ms : counted.back().ms;
                    counted.push_back({at, event.x, event.y});
                    int64_t sum_x = 0, sum_y = 0;
                    for (const Counted& c : counted) {
                        if (at - c.ms < deliberate_move_ms) {
                            sum_x += c.dx;
                            sum_y += c.dy;
                        }
                    }
                    const int64_t d = (sum_x < 0 ? -sum_x : sum_x) + (sum_y < 0 ? -sum_y : sum_y);
                    FUZZ_CHECK(verdict.distance == d);
                    FUZZ_CHECK(verdict.stop == (d > input_jitter_limit));
                    // One step a millisecond with counts, none a window old.
                    FUZZ_CHECK(motion.steps.size() <= std::size_t(deliberate_move_ms));
                }
                break;
        }
    }
    return 0;
}
