import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { useFakeRoot, stage } from './fakes.mjs';
import { hash } from '../../page/src/model.js';
import { startWith } from '../../page/src/runner.js';

// The pacing rule, written out here. The refresh interval: the shorter of two medians over the
// last 60 intervals up to a second long, of all of them and of those after a callback that drew
// nothing; where the rate is below half of 60 Hz, unknown until 8 of those are in. Frames are due
// one step apart (the divisor times the refresh, or the target rate's interval while it is
// unknown); a callback draws when it is past its due time less half a refresh (a quarter of the
// latest interval while unknown, and never right after a drawn callback); the next due time is a
// step after the present where the callback was near its due time or more than half a step
// behind, else a step after the due time ...
function median(list) {
  if (list.length < 8) return Infinity;
  const sorted = [...list].sort((p, q) => p - q);
  return sorted[Math.floor(sorted.length / 2)];
}

function refresh(all, clean, learns) {
  if (clean.length < 8) return learns || median(all) === Infinity ? 0 : median(all);
  return Math.min(median(all), median(clean));
}

const divisorOf = (period, frameRate) => Math.max(1, Math.floor(1000 / period / frameRate + 0.05));

// ... and the shooting star's window, from 0.1 s before its crossing to 0.1 s after, where every
// callback draws.
function crossing(t) {
  const cycle = Math.floor(t / 55);
  const local = t - 55 * cycle;
  const start = 8 + 30 * hash(3 * cycle + 1);
  return start - 0.1 < local && local < start + 1.2;
}

// What the runner must do on each callback: draw or not, at which t, with which card step.
function expected(stamps, offset, fps) {
  const frameRate = !fps || Number.isNaN(fps) ? 24 : fps;
  const learns = Math.floor(60 / frameRate) > 1;
  const all = [];
  const clean = [];
  let first = null;
  let previous = null;
  let latest = 0;
  let drewLast = false;
  let due = null;
  let lastCard = null;
  return stamps.map((now) => {
    if (first === null) first = now;
    let gap = previous === null;
    if (previous !== null) {
      const interval = now - previous;
      if (interval > 1000) {
        gap = true; // a stall or a hidden page: the next callback draws
      } else {
        all.push(interval);
        if (all.length > 60) all.shift();
        if (!drewLast) clean.push(interval);
        if (clean.length > 60) clean.shift();
        latest = interval;
      }
    }
    previous = now;
    const t = offset + (now - first) / 1000;
    const p = refresh(all, clean, learns);
    const step = p ? divisorOf(p, frameRate) * p : 1000 / frameRate;
    const near = p ? p / 2 : 0.25 * latest;
    let onTime = true;
    if (gap || due === null) due = now;
    else onTime = now >= due - near && (p > 0 || !learns || !drewLast);
    if (onTime) due = now - due < near || now - due > step / 2 ? now + step : due + step;
    const draw = onTime || crossing(t);
    drewLast = draw;
    if (!draw) return { draw, t };
    const dt = lastCard === null ? 0 : Math.min(0.5, (now - lastCard) / 1000);
    lastCard = now;
    return { draw, t, dt };
  });
}

const REFRESH_RATES = [24, 30, 48, 50, 59.94, 60, 75, 90, 100, 119.88, 120, 144, 165, 240];

// A stretch of the display at one refresh: jitter on every interval (a repeating pattern of up
// to 16 offsets, at most 30 % of the interval) and a few gaps, of missed refreshes or a stall.
const stretch = fc.record({
  hz: fc.oneof(fc.constantFrom(...REFRESH_RATES), fc.double({ min: 20, max: 360, noNaN: true })),
  frames: fc.integer({ min: 1, max: 200 }),
  jitter: fc.oneof(fc.constant(0), fc.double({ min: 0, max: 0.3, noNaN: true })),
  pattern: fc.array(fc.double({ min: -1, max: 1, noNaN: true }), { minLength: 1, maxLength: 16 }),
  gaps: fc.array(fc.record({ at: fc.nat(199), length: fc.oneof(fc.integer({ min: 2, max: 6 }),
    fc.double({ min: 50, max: 20000, noNaN: true }).map((ms) => -ms)) }), { maxLength: 3 }),
});

// The callbacks' timestamps: the refresh changes from one stretch to the next.
function timestamps(from, stretches) {
  const stamps = [from];
  for (const s of stretches) {
    const period = 1000 / s.hz;
    for (let i = 0; i < s.frames; i++) {
      let interval = period * (1 + s.jitter * s.pattern[i % s.pattern.length]);
      for (const gap of s.gaps) {
        if (gap.at !== i) continue;
        interval += gap.length > 0 ? (gap.length - 1) * period : -gap.length; // missed refreshes, or a stall in ms
      }
      stamps.push(stamps.at(-1) + interval);
    }
  }
  return stamps;
}

// Where the night starts: anywhere, or a little before a shooting star crosses.
const offset = fc.oneof(
  fc.double({ min: -1e6, max: 1e6, noNaN: true }),
  fc.tuple(fc.integer({ min: -18000, max: 18000 }), fc.double({ min: -3, max: 0.5, noNaN: true }))
    .map(([n, d]) => 55 * n + 8 + 30 * hash(3 * n + 1) + d),
);
const fps = fc.constantFrom(undefined, 24, 24, 30, 12, 25, 60, 0, Number.NaN, 1000, 0.5);

test('frames are due one step of whole refreshes apart, every refresh during a shooting star, never twice a callback', () => {
  holds(fc.property(fc.double({ min: 0, max: 1e8, noNaN: true }), fc.array(stretch, { minLength: 1, maxLength: 5 }), offset, fps,
    (from, stretches, start, rate) => {
      const root = useFakeRoot();
      const { canvas } = stage(root, { width: 32, height: 18 });
      const drawn = [];
      const cardSteps = [];
      const parts = {
        makeGL: null,
        paint: (ctx, pw, ph, t) => drawn.push(t),
        makeCard: () => ({ update: (dt) => cardSteps.push(dt) }),
      };
      startWith(parts, canvas, { start, fps: rate, clock: true });
      const stamps = timestamps(from, stretches);
      const want = expected(stamps, start, rate);
      stamps.forEach((now, i) => {
        const [paints, steps] = [drawn.length, cardSteps.length];
        assert.equal(root.frameQueue.size, 1, `callback ${i}: one frame pending`);
        root.runFrame(now);
        const what = `callback ${i} at ${now} (t ${want[i].t})`;
        assert.equal(drawn.length - paints, want[i].draw ? 1 : 0, `${what}: drawn ${drawn.length - paints} times`);
        assert.equal(cardSteps.length - steps, want[i].draw ? 1 : 0, `${what}: the card moves on drawn frames only`);
        if (!want[i].draw) return;
        assert.equal(drawn.at(-1), want[i].t, `${what}: drawn at t ${drawn.at(-1)}`);
        assert.equal(cardSteps.at(-1), want[i].dt, `${what}: the card's step`);
      });
    }), { runs: 150 });
});
