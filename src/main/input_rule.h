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
