// The runner's pacing judged by what it draws, over displays made up here (any refresh from 20 to
// 360 Hz, jittered and coarse timestamps, frames that cost up to most of their step, stalls, the
// refresh changing, a night that starts near a shooting star): at most one frame a callback, at
// the moment of the callback; drawn frames whole refreshes apart; the table's divisor once the
// refresh is learnt, kept while the refresh stays; the rate in its band; the card moved on drawn
// frames only.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { useFakeRoot, stage } from './fakes.mjs';
import { hash, shootingActive } from '../../page/src/model.js';
import { startWith } from '../../page/src/runner.js';

const REFRESH_RATES = [24, 30, 48, 50, 59.94, 60, 75, 90, 100, 119.88, 120, 144, 165, 240, 360];

// A stretch of one refresh: its length, its timestamps' jitter and steps, what a drawn frame costs
// as a share of a step (on the first stretch), and a stall or two.
const stretch = fc.record({
  hz: fc.oneof(fc.constantFrom(...REFRESH_RATES), fc.double({ min: 20, max: 360, noNaN: true })),
  seconds: fc.double({ min: 5, max: 10, noNaN: true }),
  jitter: fc.constantFrom(0, 0, 0.05, 0.2), // ms a timestamp may come late
  coarse: fc.boolean(), // timestamps in steps of 0.1 ms, as Chromium gives them
  cost: fc.oneof(fc.constant(0), fc.double({ min: 0, max: 0.9, noNaN: true })),
  stalls: fc.array(fc.double({ min: 1100, max: 20000, noNaN: true }), { maxLength: 2 }),
});

// Where the night starts: anywhere, or a little before a shooting star crosses.
const offset = fc.oneof(
  fc.double({ min: -1e6, max: 1e6, noNaN: true }),
  fc.tuple(fc.integer({ min: -18000, max: 18000 }), fc.double({ min: -3, max: 0.5, noNaN: true }))
    .map(([n, d]) => 55 * n + 8 + 30 * hash(3 * n + 1) + d),
);
const fps = fc.constantFrom(undefined, 24, 24, 24, 30, 12, 25, 60, 0, Number.NaN);

// The table's divisor for `hz` at `frameRate`; within half a percent of a border of the table
// either neighbour may stand, as a measured refresh lands on one side or the other (0.1 ms steps
// are 3.6 % of a 360 Hz refresh).
function divisors(hz, frameRate) {
  const value = hz / frameRate + 0.05;
  const d = Math.max(1, Math.floor(value));
  const near = 0.005 * value;
  if (value - d < near && d > 1) return [d - 1, d];
  if (d + 1 - value < near) return [d, d + 1];
  return [d];
}

test('one frame at most a callback, at its moment; whole refreshes apart; the table\'s divisor, kept; the card on drawn frames', () => {
  holds(fc.property(fc.double({ min: 0, max: 1e8, noNaN: true }), fc.array(stretch, { minLength: 1, maxLength: 3 }),
    offset, fps, fc.nat(), (from, stretches, start, rate, seed) => {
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
      const frameRate = typeof rate === 'number' && rate > 0 ? rate : 24;
      let random = seed;
      const noise = () => {
        random = (Math.imul(random, 1664525) + 1013904223) >>> 0;
        return random / 4294967296;
      };
      let now = from;
      let first = null;
      let lastCard = null;
      for (const [index, s] of stretches.entries()) {
        const period = 1000 / s.hz;
        const begins = now;
        const frames = []; // [refresh index, timestamp] of the calm drawn frames since the last stall
        const stalls = [...s.stalls];
        const stallAt = stalls.map((_, i) => begins + ((i + 1) * s.seconds * 1000) / (stalls.length + 1));
        let k = 0;
        let calm = 0; // callbacks outside a shooting star's crossing in this stretch
        while (k * period < s.seconds * 1000) {
          let stamp = begins + k * period + s.jitter * noise();
          if (s.coarse) stamp = Math.round(stamp * 10) / 10;
          stamp = Math.max(stamp, now); // timestamps never go back
          const before = [drawn.length, cardSteps.length];
          assert.equal(root.frameQueue.size, 1, 'one frame pending');
          root.runFrame(stamp);
          now = stamp;
          if (first === null) first = stamp;
          const draws = drawn.length - before[0];
          if (!shootingActive(start + (stamp - first) / 1000)) calm += 1;
          const what = `stretch ${index} at ${s.hz.toFixed(2)} Hz, callback ${k} at ${stamp}`;
          assert.ok(draws <= 1, `${what}: drawn ${draws} times`);
          assert.equal(cardSteps.length - before[1], draws, `${what}: the card moves on drawn frames only`);
          if (draws) {
            assert.equal(drawn.at(-1), start + (stamp - first) / 1000, `${what}: drawn at the callback's moment`);
            assert.equal(cardSteps.at(-1), lastCard === null ? 0 : Math.min(0.5, (stamp - lastCard) / 1000), `${what}: the card's step`);
            lastCard = stamp;
            // A shooting star's frames come on top of the paced ones: they break the chain, and so
            // do the frames before the refresh is surely learnt (60 callbacks outside a crossing,
            // 4 s; 5 s after a change of refresh, whose old idle intervals go only once callbacks
            // draw nothing).
            const crossing = shootingActive(drawn.at(-1)) || shootingActive(drawn.at(-1) - 0.05);
            frames.push(crossing || calm < 60 || stamp < begins + (index === 0 ? 4000 : 5000) ? null : [k, stamp]);
          }
          // A drawn frame holds the next callback until the first refresh after its cost. Costly
          // frames only on the first refresh: after a change, a clock whose every callback draws
          // keeps the old refresh's idle intervals until one draws nothing.
          const cost = draws && index === 0 ? s.cost * Math.max(1, Math.floor(s.hz / frameRate + 0.05)) * period : 0;
          k = Math.max(k + 1, Math.ceil(k + cost / period - 1e-9));
          if (stallAt.length && begins + k * period >= stallAt[0]) {
            stallAt.shift();
            const stall = stalls.shift();
            // Drawn frames up to here are judged; after the stall the next callback is a new base.
            check(frames, s, index, begins, period, frameRate);
            frames.length = 0;
            now += stall;
            k += Math.ceil(stall / period);
          }
        }
        check(frames, s, index, begins, period, frameRate);
        now = begins + k * period;
      }
    }), { runs: 120 });
});

// The calm frames of one stretch drawn once the refresh is learnt: whole refreshes apart, one
// divisor throughout, the table's.
function check(frames, s, index, begins, period, frameRate) {
  const learnt = frames;
  const what = `stretch ${index} at ${s.hz.toFixed(3)} Hz (${frameRate} frames/s)`;
  const tolerance = 2 * s.jitter + (s.coarse ? 0.1 : 0) + 1e-6;
  const spacings = [];
  for (let i = 1; i < learnt.length; i++) {
    if (learnt[i - 1] === null || learnt[i] === null) continue;
    const [k0, at0] = learnt[i - 1];
    const [k1, at1] = learnt[i];
    assert.ok(Math.abs(at1 - at0 - (k1 - k0) * period) <= tolerance, `${what}: ${at1 - at0} ms is no whole number of refreshes`);
    spacings.push(k1 - k0);
  }
  const want = divisors(s.hz, frameRate);
  assert.ok(spacings.every((d) => want.includes(d)), `${what}: drawn every ${[...new Set(spacings)]} refreshes, not ${want}`);
  // On a border of the table the divisor may settle once, from one neighbour to the other; never back.
  const changes = spacings.filter((d, i) => i > 0 && d !== spacings[i - 1]).length;
  assert.ok(changes <= want.length - 1, `${what}: the divisor changed ${changes} times: ${spacings.join(',')}`);
}
