// What the input watcher makes of the input events it is told of one by one (raw input, or its
// low-level hooks where the program could not take the foreground), apart from the system calls.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>

// One event as the system reports it.
struct RawInputEvent {
    enum Kind {
        KeyDown,   // a key pressed (or repeating)
        KeyUp,     // a key released
        Button,    // a mouse button pressed, or the wheel turned
        ButtonUp,  // a mouse button released
        Motion,    // mouse data: relative counts, or absolute 0..65535 over `area`
        Position,  // where the cursor would go, in physical screen pixels (a low-level hook's point)
    } kind;
    bool absolute = false;  // Motion: x and y are absolute (tablets, remote sessions)
    int32_t x = 0;
    int32_t y = 0;
    int64_t ms = 0;  // relative Motion: when it came, on a monotonic clock in milliseconds
};

// The rectangle that absolute mouse data spans, in physical pixels: the virtual screen, or the
// primary monitor when the data is not marked for the virtual desktop.
struct RawArea {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// Relative counts are the device's own, before the pointer's speed and acceleration: on a fine
// mouse a count is a few hundredths of a millimetre, and a sensor on glass, a desk that shakes or a
// weak battery gives single counts now and then all night. Only counts that add up within
// deliberate_move_ms are a hand moving the mouse; the cursor's own drift from its start point is
// judged apart, in its pixels (input_poll).
constexpr int64_t deliberate_move_ms = 1000;

// A millisecond's relative counts.
struct RawStep {
    int64_t ms;
    int64_t dx;
    int64_t dy;
};

// The relative motion of the last deliberate_move_ms. It is the device's own motion and no change
// of the monitor layout adds to it, so it is kept when the start point is taken again.
struct RawMotion {
    std::deque<RawStep> steps;  // oldest first, one per millisecond with counts: at most one window's
    int64_t dx = 0;             // the steps' sums
    int64_t dy = 0;
    std::optional<int64_t> latest_ms;  // the time of the latest relative event, with counts or not
};

struct RawVerdict {
    bool stop;
    int64_t distance;  // of the motion judged, in pixels (0 for keys and buttons)
};

// Keys pressed and buttons pressed stop at once; releases never do (a key held before the start
// is let go after it). Relative motion adds up, by sign, over the last deliberate_move_ms against
// the jitter limit, so motion that cancels out (a bumped desk, events without motion) does not
// stop, nor do counts that come apart. Events are given in the order they came; one with an
// earlier time than the one before counts at that one's time. Absolute data and hook points stop
// when more than the jitter limit from the start point (physical pixels).
RawVerdict raw_input_verdict(RawMotion& motion, const RawInputEvent& event, int32_t start_x, int32_t start_y,
                             const RawArea& area);

// Absolute mouse data (0..65535 on each axis) as a point of `area`.
int32_t absolute_to_pixel(int32_t value, int32_t origin, int32_t extent);

// Whether a low-level hook passes the event on to the system rather than take it for the watcher.
// Moves go on, so that the cursor moves (over the run's own topmost windows) and each hook point
// is where the cursor goes: a move taken would leave the cursor at its start, every point would
// be the start plus one event's step, and a slow move would never pass the jitter limit. Keys,
// buttons and the wheel are taken: what ends the run never reaches the program in front.
bool hook_passes_on(RawInputEvent::Kind kind);
