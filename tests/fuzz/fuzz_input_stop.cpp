// The input watcher's readings: any two cursor positions (all of the 32-bit range) and any tick
// and deadline states. The distance is the sum of both offsets, worked out here in 128 bits, and
// the decision follows the watcher's table: the deadline or more than 8 pixels always stop, an
// input event stops only with the cursor exactly at its start, nothing else stops.
// Input: four little-endian 32-bit coordinates x0, y0, x, y, then one byte of flags.
#include <cstring>

#include "fuzz_input.h"
#include "main/input_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 17) return 0;
    int32_t at[4];
    std::memcpy(at, data, sizeof at);
    const bool tick_changed = data[16] & 1;
    const bool expired = data[16] & 2;

    const int64_t distance = cursor_distance(at[0], at[1], at[2], at[3]);
    const __int128 dx = static_cast<__int128>(at[2]) - at[0];
    const __int128 dy = static_cast<__int128>(at[3]) - at[1];
    FUZZ_CHECK(distance == (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
    FUZZ_CHECK(cursor_distance(at[2], at[3], at[0], at[1]) == distance);

    const bool stop = input_should_stop(distance, tick_changed, expired);
    if (expired || distance > 8) {
        FUZZ_CHECK(stop);
    } else if (distance == 0) {
        FUZZ_CHECK(stop == tick_changed);
    } else {
        FUZZ_CHECK(!stop);
    }
    return 0;
}
