// The input watcher's decisions, apart from the system calls that feed them.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

constexpr int64_t input_jitter_limit = 8;  // pixels of cursor movement that are not movement

// |x - x0| + |y - y0|, without overflow for any 32-bit coordinates.
int64_t cursor_distance(int32_t x0, int32_t y0, int32_t x, int32_t y);

// Whether the watcher stops polling: real movement, the deadline, or an input event with the
// cursor exactly at its start (a key, a button, the wheel, or a move that came back).
bool input_should_stop(int64_t distance, bool tick_changed, bool expired);

// The quit deadline, in nanoseconds on the monotonic clock, from ORVESSA_NIGHT_QUIT_AFTER and the
// clock's current reading. Nothing when the text is not a plain decimal number of seconds, or the
// number is negative, not finite, or too large to add to `now_ns`. A number too small to tell from
// zero is zero seconds.
std::optional<int64_t> quit_deadline(std::u16string_view text, int64_t now_ns);

// The watcher's start point, taken again when the monitor layout changes: a layout change moves
// the cursor (off a monitor that went, or into new virtual coordinates when the primary monitor
// changes) without anyone touching the mouse.
constexpr int64_t layout_settle_ns = 1'000'000'000;  // after a change, the system may still move the cursor

struct InputSample {
    int32_t x, y;
    uint32_t tick;    // last-input tick
    uint64_t layout;  // anything that differs after a change of the monitor layout
};

struct InputStart {
    InputSample at;
    int64_t settle_until_ns;  // start points are taken again until then
};

enum class InputPoll { Poll, Rearm, Stop };

// One poll: the deadline stops; a new layout takes the start again and starts the settling time,
// during which any change of cursor or tick is taken as the new start too; otherwise the stop rule.
// `start` is updated on Rearm.
InputPoll judge_input_poll(InputStart& start, const InputSample& now, int64_t now_ns, bool expired);
