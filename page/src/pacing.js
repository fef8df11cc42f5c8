// The frame clock: from the animation-frame callbacks' timestamps alone, whether a callback draws,
// the moment it shows and how long a frame may take. Frames are due at times, one step apart, the
// step a whole number of refreshes at or above the target rate: a frame that costs up to its step
// still gives the rate, where counting callbacks would lose the one it delays.

export const MAX_INTERVALS = 60;
// A longer interval is a hidden page, a sleep or a stall, never a display refresh.
export const GAP_MS = 1000;
// A display refreshes at least this often: a longer measured period is the machine's slowness,
// and frames are aimed as if at this rate instead.
const SLOWEST_REFRESH = 24;
// Before the refresh is known, a callback this share of the latest interval before its due time
// is on time (a half would tie at 24 frames a second on 60 Hz, where 2 frames are 5 refreshes).
const EARLY_UNKNOWN = 0.25;

// The most recent intervals between callbacks, kept in arrival order and in sorted order side by
// side, so the median costs no copy and no sort per frame.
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

// A clock for a night at `frameRate` frames a second whose first callback shows `offset` seconds;
// `everyRefresh(t)` says when every callback draws (a shooting star crossing).
export function makeClock(frameRate, offset, everyRefresh) {
  return {
    frameRate,
    offset,
    everyRefresh,
    // Where the rate asks for fewer frames than refreshes, the refresh is learnt from intervals
    // after a callback that drew nothing: a drawn frame may delay the next callback, never hasten it.
    learns: Math.floor(60 / frameRate) > 1,
    intervals: makeIntervals(),
    clean: makeIntervals(),
    first: null, // the first callback's timestamp
    previous: null,
    latest: 0, // the latest interval up to GAP_MS
    drewLast: false,
    resumed: false,
    due: null, // when the next frame is due; none at first and after a gap
    // What the latest callback found:
    period: 0, // the refresh interval in ms, 0 while unknown
    step: 1000 / frameRate, // ms from one frame to the next
    aim: 1000 / frameRate, // the step a frame is judged against
    t: offset, // seconds into the night
    gap: false, // the callback came after a gap: it draws the moment it is
  };
}

// The refresh interval in ms, or 0 while it is not known: the shorter of the medians of all
// intervals and of the clean ones. Where the clock learns, it waits for 8 clean intervals, since
// slow frames alone would read as a slow display.
export function clockPeriod(clock) {
  const all = clock.intervals.count() >= 8 ? clock.intervals.median() : Infinity;
  if (clock.clean.count() < 8) return clock.learns || all === Infinity ? 0 : all;
  return Math.min(all, clock.clean.median());
}

// The page was hidden or shown: the interval across it is no refresh.
export function clockHidden(clock) {
  clock.resumed = true;
}

// One callback at `now` (ms): gives whether it draws, and leaves on the clock what it found.
export function clockFrame(clock, now) {
  if (clock.first === null) clock.first = now;
  let gap = clock.resumed || clock.previous === null;
  if (clock.previous !== null && !clock.resumed) {
    const interval = now - clock.previous;
    if (interval > GAP_MS) {
      gap = true;
    } else {
      clock.intervals.add(interval);
      if (!clock.drewLast) clock.clean.add(interval);
      clock.latest = interval;
    }
  }
  clock.resumed = false;
  clock.previous = now;
  clock.gap = gap;
  clock.t = clock.offset + (now - clock.first) / 1000;

  const p = clockPeriod(clock);
  clock.period = p;
  if (p) {
    const divisor = divisorOf(p, clock.frameRate);
    clock.step = divisor * p;
    clock.aim = divisor * Math.min(p, 1000 / SLOWEST_REFRESH);
  } else {
    clock.step = 1000 / clock.frameRate;
    clock.aim = clock.step;
  }

  let onTime;
  const near = p ? p / 2 : EARLY_UNKNOWN * clock.latest;
  if (gap || clock.due === null) {
    onTime = true;
    clock.due = now;
  } else {
    // While learning, a callback right after a drawn one never draws: its interval is no refresh.
    onTime = now >= clock.due - near && (p > 0 || !clock.learns || !clock.drewLast);
  }
  if (onTime) {
    const behind = now - clock.due;
    // A callback near its due time is that time (the display's own clock, so the due times never
    // drift from the refreshes); a frame a little behind is caught up on the next due time; one
    // more than half a step behind takes the present as its new base.
    clock.due = behind < near || behind > clock.step / 2 ? now + clock.step : clock.due + clock.step;
  }
  // A shooting star crosses a third of the screen in a second: every refresh draws it, and the
  // due times run on beneath it.
  const draw = onTime || clock.everyRefresh(clock.t);
  clock.drewLast = draw;
  return draw;
}
