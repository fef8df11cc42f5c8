// The frame clock: from the animation-frame callbacks' timestamps alone, whether a callback draws,
// the moment it shows and how long a frame may take. Frames are due at times, one step apart, the
// step a whole number of refreshes (the divisor): the table's, at or above the target rate, for
// frames that fit it, or a slower one for frames that do not. A frame that costs up to its step
// still gives the rate, where counting callbacks would lose the one it delays.

const INTERVALS = 60;
// Idle intervals (after a callback that drew nothing) are each one refresh: fewer of them serve,
// and a display whose refresh drops (another monitor, a cap) is followed sooner.
const IDLE_INTERVALS = 20;
// A longer interval is a hidden page, a sleep or a stall, never a display refresh.
export const GAP_MS = 1000;
// A display refreshes at least this often: a longer measured period is the machine's slowness,
// and frames are aimed as if at this rate instead.
const SLOWEST_REFRESH = 24;
// Before the refresh is known, a callback this share of the latest interval before its due time
// is on time (a half would tie at 24 frames a second on 60 Hz, where 2 frames are 5 refreshes).
const EARLY_UNKNOWN = 0.25;
// The slowest rate a slower divisor may give: below it the night's motion would show its steps.
export const MIN_RATE = 18;
// The refresh is the mean of the intervals within this share of their median: the timestamps'
// steps (0.1 ms in Chromium) and their jitter cancel in a mean, a missed refresh or a stall is
// left out.
const CENTRE_BAND = 0.2;
// The table's divisor moves at once only where the refresh is clearly past a border (by this
// share of a divisor); nearer one, only once the new divisor has held this long.
const BORDER_MARGIN = 0.1;
const SETTLE_MS = 2000;
// A slower divisor steps back up once every frame's cost, in whole refreshes, has left a refresh
// of room in the faster step this long; longer each time a step up had to be undone soon after.
const UP_AFTER_MS = 60000;
const UP_AFTER_MOST_MS = 16 * 60000;

// The most recent intervals between callbacks, kept in arrival order and in sorted order side by
// side, so the centre costs no copy and no sort per frame.
export function makeIntervals(size = INTERVALS) {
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

  // The mean of the intervals within CENTRE_BAND of the median (the upper middle one).
  function centre() {
    const median = sorted[count >> 1];
    const low = median * (1 - CENTRE_BAND);
    const high = median * (1 + CENTRE_BAND);
    let sum = 0;
    let n = 0;
    for (let i = 0; i < count; i++) {
      const ms = sorted[i];
      if (ms >= low && ms <= high) {
        sum += ms;
        n++;
      }
    }
    return sum / n;
  }

  function clear() {
    count = 0;
    next = 0;
  }

  return { add, clear, count: () => count, centre };
}

// The refresh in multiples of the frame's interval at `frameRate`, raised by 0.05 so that 119.88 Hz
// (or 120 measured a hair low) stays on the divisor it stands for.
function tableValue(period, frameRate) {
  return 1000 / period / frameRate + 0.05;
}

// The whole divisor of the refresh (one interval `period` ms) at or above the target rate.
export function divisorOf(period, frameRate) {
  return Math.max(1, Math.floor(tableValue(period, frameRate)));
}

// The slowest divisor that still gives MIN_RATE, and never faster than the table's `table`.
export function slowestDivisor(period, table) {
  return Math.max(table, Math.floor(tableValue(period, MIN_RATE)));
}

// A clock for a night at `frameRate` frames a second whose first callback shows `offset` seconds;
// `fullRateAt(t)` says when every callback draws (a shooting star crossing).
export function makeClock(frameRate, offset, fullRateAt) {
  return {
    frameRate,
    offset,
    fullRateAt,
    // Where the rate asks for fewer frames than refreshes, the refresh is learnt only from
    // intervals after a callback that drew nothing: a drawn frame may delay the next callback,
    // never hasten it.
    idleOnly: Math.floor(60 / frameRate) > 1,
    intervals: makeIntervals(),
    idle: makeIntervals(IDLE_INTERVALS), // the intervals after a callback that drew nothing
    first: null, // the first callback's timestamp
    previous: null,
    latest: 0, // the latest interval up to GAP_MS
    drewLast: false,
    resumed: false,
    due: null, // when the next frame is due; none at first and after a gap
    table: 0, // the table's divisor for the refresh, 0 while the refresh is unknown
    candidate: 0, // another table divisor the refresh points to, and since when
    candidateSince: 0,
    slower: 0, // a slower divisor than the table's chosen for frames that do not fit, or 0
    fitsSince: null, // since when every frame has fitted the step faster than `slower`
    upAfter: UP_AFTER_MS,
    steppedUpAt: -Infinity,
    // What the latest callback found:
    period: 0, // the refresh interval in ms, 0 while unknown
    divisor: 0, // the divisor in use, 0 while the refresh is unknown
    step: 1000 / frameRate, // ms from one frame to the next
    aim: 1000 / frameRate, // the step a frame is judged against
    t: offset, // seconds into the night
  };
}

// The refresh interval in ms, or 0 while it is not known: the shorter of the centres of all
// intervals and of the idle ones. Where only idle intervals count, it waits for 8 of them, since
// slow frames alone would read as a slow display.
export function clockPeriod(clock) {
  const all = clock.intervals.count() >= 8 ? clock.intervals.centre() : Infinity;
  if (clock.idle.count() < 8) return clock.idleOnly || all === Infinity ? 0 : all;
  return Math.min(all, clock.idle.centre());
}

// The page was hidden or shown: the interval across it is no refresh.
export function clockHidden(clock) {
  clock.resumed = true;
  clock.fitsSince = null;
}

// Another renderer draws: its frames are paced by the table again until they show otherwise.
export function clockRenderer(clock) {
  clock.slower = 0;
  clock.fitsSince = null;
  clock.upAfter = UP_AFTER_MS;
}

// The GPU was behind on a frame: frames do not fit a faster step yet.
export function clockHeld(clock) {
  clock.fitsSince = null;
}

// Frames drawn at `rate` frames a second do not fit their step: steps to the divisor whose step
// they fit (the slowest one where `slowest`), at most the slowest. Gives whether it stepped.
export function clockSlower(clock, rate, slowest, now) {
  const p = clock.period;
  if (!p || !(rate > 0)) return false;
  const most = slowestDivisor(p, clock.table);
  const fitted = Math.ceil(1000 / rate / p - 0.1);
  const want = Math.min(most, slowest ? most : Math.max(clock.divisor + 1, fitted));
  if (want <= clock.divisor) return false;
  if (now - clock.steppedUpAt < 2 * clock.upAfter) clock.upAfter = Math.min(2 * clock.upAfter, UP_AFTER_MOST_MS);
  clock.slower = want;
  clock.fitsSince = null;
  return true;
}

// The table's divisor for the refresh `period`: a change near a border must hold a while, so
// that timestamps' steps and jitter do not make it flap.
function settledTable(clock, period, now) {
  const value = tableValue(period, clock.frameRate);
  const found = Math.max(1, Math.floor(value));
  if (clock.table === 0 || found === clock.table) {
    clock.table = found;
    clock.candidate = 0;
    return;
  }
  if (found !== clock.candidate) {
    clock.candidate = found;
    clock.candidateSince = now;
  }
  const clear = value >= clock.table + 1 + BORDER_MARGIN || value < clock.table - BORDER_MARGIN;
  if (clear || now - clock.candidateSince >= SETTLE_MS) {
    clock.table = found;
    clock.candidate = 0;
    clockRenderer(clock); // another refresh: a slower divisor chosen for the old one does not carry over
  }
}

// The interval `ms` after a drawn callback tells the frame's cost in whole refreshes: where it
// leaves a refresh of room in the step faster than the slower divisor for long enough, step up.
function fitFaster(clock, ms, now) {
  if (clock.divisor <= clock.table || !clock.period) return;
  const room = Math.max(1, clock.divisor - 2) * clock.period + clock.period / 2;
  if (ms > room) {
    clock.fitsSince = null;
    return;
  }
  if (clock.fitsSince === null) clock.fitsSince = now;
  if (now - clock.fitsSince < clock.upAfter) return;
  clock.slower = clock.divisor - 1 > clock.table ? clock.divisor - 1 : 0;
  clock.fitsSince = null;
  clock.steppedUpAt = now;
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
      if (clock.drewLast) fitFaster(clock, interval, now);
      else clock.idle.add(interval);
      clock.latest = interval;
    }
  }
  clock.resumed = false;
  clock.previous = now;
  clock.t = clock.offset + (now - clock.first) / 1000;

  // An idle interval is one refresh, never longer than the intervals around it: idle intervals
  // longer than those of late are an earlier, slower refresh's, and the refresh is learnt again.
  if (clock.idle.count() >= 8 && clock.intervals.count() >= 8 &&
      clock.idle.centre() > (1 + CENTRE_BAND) * clock.intervals.centre()) {
    clock.idle.clear();
  }
  const p = clockPeriod(clock);
  clock.period = p;
  if (p) {
    settledTable(clock, p, now);
    const divisor = clock.slower > clock.table ? Math.min(clock.slower, slowestDivisor(p, clock.table)) : clock.table;
    clock.divisor = divisor;
    clock.step = divisor * p;
    clock.aim = divisor * Math.min(p, 1000 / SLOWEST_REFRESH);
  } else {
    clock.divisor = 0;
    clock.step = 1000 / clock.frameRate;
    clock.aim = clock.step;
  }

  let onTime;
  // How far before its due time a callback still counts as on it.
  const early = p ? p / 2 : EARLY_UNKNOWN * clock.latest;
  if (gap || clock.due === null) {
    onTime = true;
    clock.due = now;
  } else {
    // While learning, a callback right after a drawn one never draws: its interval is no refresh.
    onTime = now >= clock.due - early && (p > 0 || !clock.idleOnly || !clock.drewLast);
  }
  if (onTime) {
    const behind = now - clock.due;
    // A callback near its due time is that time (the display's own clock, so the due times never
    // drift from the refreshes); a frame a little behind is caught up on the next due time; one
    // more than half a step behind takes the present as its new base.
    clock.due = behind < early || behind > clock.step / 2 ? now + clock.step : clock.due + clock.step;
  }
  // A shooting star crosses a third of the screen in a second: every refresh draws it, and the
  // due times run on beneath it.
  const draw = onTime || clock.fullRateAt(clock.t);
  clock.drewLast = draw;
  return draw;
}
