// The input watcher over any sequence of readings: failed reads, still and moving cursors over
// all of the 32-bit range, new input times and the deadline. Checked against the watcher's rules,
// stated over the good readings themselves rather than the watch's state:
//   - a failed reading stops only at the deadline, and never arms;
//   - the first good reading arms and does not stop;
//   - the deadline, or more than 8 pixels from the start point, stops;
//   - any other stop is a key: a new input time with the cursor still, and still once more (the
//     last three good readings at one place, the time new at the middle one);
//   - such a key stops if and only if no move seen without its time came just before it;
//   - once the watcher has been told of input events, a reading with events explains its time:
//     a key then stops only after two good readings at one place without events.
// Input: x0 and y0 as little-endian 32-bit numbers, then three bytes per poll: flags (bit 0 the
// reads fail, bit 1 a new input time, bit 2 the deadline has passed, bits 3-4 the cursor: still,
// a step, a jump, bit 5 input events came with the reading), and the step's or jump's dx and dy.
// Polls are 30 ms apart.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "main/input_rule.h"

namespace {

int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

bool same_place(const InputReading& a, const InputReading& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    int32_t origin[2];
    std::memcpy(origin, data, sizeof origin);
    int32_t x = origin[0], y = origin[1];
    uint32_t tick = 1000;

    InputWatch watch;
    std::vector<InputReading> good;  // the good readings so far
    bool expired = false;
    bool told_ever = false;
    int64_t now = 0;
    for (std::size_t i = 8; i + 3 <= size; i += 3, now += 30'000'000) {
        const uint8_t flags = data[i];
        const int8_t dx = static_cast<int8_t>(data[i + 1]);
        const int8_t dy = static_cast<int8_t>(data[i + 2]);
        const bool fails = flags & 1;
        if (flags & 2) ++tick;
        expired = expired || (flags & 4);  // a deadline, once passed, stays passed
        switch ((flags >> 3) & 3) {
            case 1:
                x = clamp32(int64_t(x) + dx % 4);
                y = clamp32(int64_t(y) + dy % 4);
                break;
            case 2:
                x = clamp32(int64_t(x) + int64_t(dx) * 40000000);
                y = clamp32(int64_t(y) + int64_t(dy) * 40000000);
                break;
            default:
                break;
        }
        const uint32_t events = (flags & 32) ? 1 : 0;
        const InputReading reading = fails ? InputReading{false, 0, 0, 0} : InputReading{true, x, y, tick, 0, events};
        const bool was_armed = watch.armed;
        const InputPoll poll = input_poll(watch, reading, expired, now);
        const bool stop = poll.kind == InputPoll::Stop;

        if (fails) {
            FUZZ_CHECK(stop == expired);
            FUZZ_CHECK(watch.armed == was_armed);
            FUZZ_CHECK(stop || poll.kind == InputPoll::Skipped);
            if (stop) break;
            continue;
        }
        good.push_back(reading);
        if (!was_armed) {
            told_ever = false;  // events before arming are not counted
            FUZZ_CHECK(poll.kind == InputPoll::Armed);
            FUZZ_CHECK(watch.armed && same_place(watch.start, reading) && watch.start.tick == reading.tick);
            continue;
        }
        const InputReading& start = good.front();
        const int64_t dxs = int64_t(reading.x) - start.x, dys = int64_t(reading.y) - start.y;
        const int64_t distance = (dxs < 0 ? -dxs : dxs) + (dys < 0 ? -dys : dys);
        FUZZ_CHECK(poll.distance == distance);
        FUZZ_CHECK(cursor_distance(start.x, start.y, reading.x, reading.y) == distance);

        told_ever = told_ever || events;
        const std::size_t n = good.size() - 1;
        const bool still_twice = n >= 2 && same_place(good[n], good[n - 1]) && same_place(good[n - 1], good[n - 2]);
        const bool key = still_twice && good[n - 1].tick != good[n - 2].tick;
        // Whether the good reading before the still spell was a move seen without its time.
        const bool owed = n >= 3 && !same_place(good[n - 2], good[n - 3]) && good[n - 2].tick == good[n - 3].tick;
        if (expired || distance > input_jitter_limit) {
            FUZZ_CHECK(stop);
        } else if (told_ever) {
            // A key stops only on still readings that came without events.
            if (stop) FUZZ_CHECK(still_twice && good[n].raw_events == 0 && good[n - 1].raw_events == 0);
        } else if (stop) {
            // Not the deadline, not movement: a key, seen still twice after its time, and not the
            // late time of a move.
            FUZZ_CHECK(key && !owed);
        } else {
            FUZZ_CHECK(!(key && !owed));
        }
        if (stop) break;
    }
    return 0;
}
