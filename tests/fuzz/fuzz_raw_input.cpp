// The raw-input rule over any sequence of events, start points and areas. Checked against the
// rule as stated: keys and buttons pressed stop, releases never do; relative motion stops once its
// signed sums are more than 8 pixels from zero in all; absolute data and hook points stop when
// more than 8 pixels from the start point, absolute data landing inside its area.
// Input: the start point and the area as little-endian 32-bit numbers (x0, y0, left, top, width,
// height), then five bytes per event: the kind (low three bits; bit 3 absolute), and x and y as
// little-endian 16-bit numbers (signed for relative motion and points, 0..65535 for absolute data).
#include <cstring>

#include "fuzz_input.h"
#include "main/input_rule.h"
#include "main/raw_input_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 24) return 0;
    int32_t head[6];
    std::memcpy(head, data, sizeof head);
    const int32_t x0 = head[0], y0 = head[1];
    const RawArea area = {head[2], head[3], head[4], head[5]};
    RawMotion motion;
    int64_t sum_x = 0, sum_y = 0;
    for (std::size_t i = 24; i + 5 <= size; i += 5) {
        const int kind = data[i] & 7;
        const bool absolute = data[i] & 8;
        const uint16_t ux = static_cast<uint16_t>(data[i + 1] | (data[i + 2] << 8));
        const uint16_t uy = static_cast<uint16_t>(data[i + 3] | (data[i + 4] << 8));
        RawInputEvent event{RawInputEvent::Motion};
        switch (kind) {
            case 0: event = {RawInputEvent::KeyDown}; break;
            case 1: event = {RawInputEvent::KeyUp}; break;
            case 2: event = {RawInputEvent::Button}; break;
            case 3: event = {RawInputEvent::ButtonUp}; break;
            case 4: event = {RawInputEvent::Position, false, int16_t(ux) + x0 / 2, int16_t(uy) + y0 / 2}; break;
            default:
                event = absolute ? RawInputEvent{RawInputEvent::Motion, true, ux, uy}
                                 : RawInputEvent{RawInputEvent::Motion, false, int16_t(ux), int16_t(uy)};
                break;
        }
        const RawVerdict verdict = raw_input_verdict(motion, event, x0, y0, area);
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
                    sum_x += event.x;
                    sum_y += event.y;
                    const int64_t d = (sum_x < 0 ? -sum_x : sum_x) + (sum_y < 0 ? -sum_y : sum_y);
                    FUZZ_CHECK(verdict.distance == d);
                    FUZZ_CHECK(verdict.stop == (d > input_jitter_limit));
                }
                break;
        }
    }
    return 0;
}
