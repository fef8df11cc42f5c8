// The input watcher's decisions, apart from the system calls that feed them.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

constexpr int64_t input_jitter_limit = 8;  // pixels of cursor movement that are not movement

// |x - x0| + |y - y0|, without overflow for any 32-bit coordinates.
int64_t cursor_distance(int32_t x0, int32_t y0, int32_t x, int32_t y);

// One poll's reading of the cursor and of the last-input tick; `read` is false when either call
// failed (the secure desktop, a minimised remote session), and then the values mean nothing.
struct InputReading {
    bool read;
    int32_t x;
    int32_t y;
    uint32_t tick;
    uint64_t layout = 0;  // anything that differs after a change of the monitor layout
    uint32_t raw_events = 0;  // input events the watcher was told of since the previous reading
};

// What the watcher carries from one poll to the next. Keys and buttons do not move the cursor, so
// a new input time with the cursor where the previous poll saw it is one of them, wherever the
// cursor rests. The two reads are not taken at one instant and the system may publish a move's
// place and time apart, so a move can show as a new time without a move, or as a move without a
// new time: a still cursor must be seen once more before a new time counts as a key, and a time
// that follows a move seen without one belongs to that move.
// Where the watcher is told of input events (raw input), keys and buttons end the run through
// them, and a new time that came with such events is theirs: motion that moved the cursor by
// nothing is no key. The new time with a still cursor is then only the fallback for input the
// events missed, and waits raw_input_lag_ns for events that come late.
struct SettleSpan {
    int64_t from_ns;
    int64_t until_ns;
};

struct InputWatch {
    bool armed = false;
    InputReading start{};          // the first good reading: the start point and tick
    InputReading previous{};       // the last good reading
    bool key_suspected = false;    // the last good poll saw a new time with the cursor still
    bool move_owes_time = false;   // the last good poll saw the cursor move without a new time
    bool failing = false;          // the last reading failed
    int64_t settle_until_ns = 0;   // after a layout change, start points are taken again until then
    std::vector<SettleSpan> settled;  // the settling spans granted within the last settle_window_ns
    bool raw_seen = false;         // input events have come since arming
    int64_t suspected_ns = 0;      // when the key was suspected
};

// After a change of the monitor layout the system may still move the cursor for a while; but a
// monitor that comes and goes must not keep the watcher settling for good: settling takes at most
// layout_settle_ns in any settle_window_ns.
constexpr int64_t layout_settle_ns = 1'000'000'000;
constexpr int64_t settle_window_ns = 3'000'000'000;

// How long a new time with the cursor still waits for input events that explain it.
constexpr int64_t raw_input_lag_ns = 200'000'000;

struct InputPoll {
    enum Kind {
        Skipped,   // the reads failed: nothing is judged, nothing is armed
        Armed,     // the first good reading became the start point
        Watching,  // keep polling
        Rearmed,   // the start point was taken again: the layout changed, or is settling
        Stop,
    } kind;
    int64_t distance;     // from the start point at the last good reading (0 before arming)
    bool failure_began;   // this reading failed and the one before did not
    bool layout_changed;  // Rearmed for a new layout (not for a move while it settles)
};

// Takes one reading, made at `now_ns` on the monotonic clock, into the watch. The first good
// reading arms; later ones stop on real movement (more than the jitter limit from the start), on a
// key, button or wheel as above, or when `expired`. A failed reading stops only when `expired`.
// The arming reading never stops. A layout change moves the cursor (off a monitor that went, or
// into new virtual coordinates when the primary monitor changes) without anyone touching the
// mouse: a reading of a new layout takes the start point again, and so does any change of cursor
// or tick during the settling time after it (within its bound); only the deadline stops meanwhile.
InputPoll input_poll(InputWatch& watch, const InputReading& reading, bool expired, int64_t now_ns = 0);

// The quit deadline, in nanoseconds on the monotonic clock, from ORVESSA_NIGHT_QUIT_AFTER and the
// clock's current reading. Nothing when the text is not a plain decimal number of seconds, or the
// number is negative, not finite, or too large to add to `now_ns`. A number too small to tell from
// zero is zero seconds.
std::optional<int64_t> quit_deadline(std::u16string_view text, int64_t now_ns);
