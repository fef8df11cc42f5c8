// Pacing statistics: the most recent intervals between animation-frame callbacks, kept in arrival
// order and in sorted order side by side, so the median costs no copy and no sort per frame.

export const MAX_INTERVALS = 60;
// A longer interval is a hidden page, a sleep or a stall, never a display refresh.
export const GAP_MS = 1000;

export function makeIntervals(size = MAX_INTERVALS) {
  const ring = new Float64Array(size);
  const sorted = new Float64Array(size);
  let count = 0;
  let next = 0;

  function remove(value) {
    let i = 0;
    while (i < count && sorted[i] !== value) i++;
    for (; i < count - 1; i++) sorted[i] = sorted[i + 1];
    count--;
  }

  function add(ms) {
    if (count === size) remove(ring[next]);
    ring[next] = ms;
    next = (next + 1) % size;
    let i = count;
    while (i > 0 && sorted[i - 1] > ms) {
      sorted[i] = sorted[i - 1];
      i--;
    }
    sorted[i] = ms;
    count++;
  }

  return {
    add,
    count: () => count,
    // The element at floor(n / 2): for an even count the upper of the two middle ones.
    median: () => sorted[count >> 1],
  };
}

// The whole divisor of the refresh (one interval `period` ms) at or above the target rate. The
// 0.05 keeps 119.88 Hz (or 120 measured a hair low) on the divisor it stands for.
export function divisorOf(period, frameRate) {
  return Math.max(1, Math.floor(1000 / period / frameRate + 0.05));
}

// The divisor before 8 intervals have been measured: as if the display ran at 60 Hz.
export function firstDivisor(frameRate) {
  return Math.max(1, Math.floor(60 / frameRate));
}
