// Displays for the frame clock's tests: the divisor each refresh gets at 24 frames a second, and
// when a display's next animation-frame callback comes.

// [refresh in Hz, divisor] at 24 frames a second.
export const DIVISOR_TABLE = Object.freeze([[24, 1], [30, 1], [48, 2], [50, 2], [59.94, 2], [60, 2], [75, 3], [90, 3],
  [100, 4], [119.88, 5], [119.99999, 5], [120, 5], [144, 6], [165, 6], [240, 10], [360, 15]]);

// The next callback's time after one at `now` on a display of `hz` whose callbacks come on its
// refreshes: a drawn frame that costs `cost(now, kind)` ms holds the next callback back to the first
// refresh after it ends; `hold(now)`, where it gives more than 0, holds the next callback that
// long (another program's load). For a runner's `next(now, drew, kind)`.
export function display(hz, { cost = () => 0, hold = () => 0 } = {}) {
  const period = 1000 / hz;
  return (now, drew, kind) => {
    const k = Math.round(now / period);
    const busy = Math.max(drew ? cost(now, kind) : 0, hold(now));
    return Math.max(k + 1, Math.ceil((k * period + busy) / period - 1e-9)) * period;
  };
}

// Timestamps as Chromium gives them: in steps of 0.1 ms, each up to `jitter` ms late.
export function coarse(ms, jitter = 0, random = Math.random) {
  return Math.round((ms + jitter * random()) * 10) / 10;
}

// A fixed sequence of numbers in [0, 1) from `seed`, for repeatable jitter.
export function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}
