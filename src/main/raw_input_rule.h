// What the input watcher makes of the input events it is told of one by one (raw input, or its
// low-level hooks where the program could not take the foreground), apart from the system calls.
#pragma once
#include <cstdint>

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
};

// The rectangle that absolute mouse data spans, in physical pixels: the virtual screen, or the
// primary monitor when the data is not marked for the virtual desktop.
struct RawArea {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// The relative motion since the watcher armed. It is the device's own motion and no change of the
// monitor layout adds to it, so it is kept when the start point is taken again.
struct RawMotion {
    int64_t dx = 0;
    int64_t dy = 0;
};

struct RawVerdict {
    bool stop;
    int64_t distance;  // of the motion judged, in pixels (0 for keys and buttons)
};

// Keys pressed and buttons pressed stop at once; releases never do (a key held before the start
// is let go after it). Relative motion adds up, by sign, against the jitter limit: one count is
// one pixel at the system's standard pointer speed, so motion that cancels out (a bumped desk,
// sub-pixel steps of a fine mouse, events without motion) does not stop. Absolute data and hook
// points stop when more than the jitter limit from the start point (physical pixels).
RawVerdict raw_input_verdict(RawMotion& motion, const RawInputEvent& event, int32_t start_x, int32_t start_y,
                             const RawArea& area);

// Absolute mouse data (0..65535 on each axis) as a point of `area`.
int32_t absolute_to_pixel(int32_t value, int32_t origin, int32_t extent);
