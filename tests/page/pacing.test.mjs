// The frame clock alone, over timestamps made here: the divisor it lands on, frames due at times
// so that costly frames keep the rate, the rebase after a late callback, and the first callbacks.
import test from 'node:test';
import assert from 'node:assert/strict';
import { makeClock, clockFrame, clockHidden, divisorOf } from '../../page/src/pacing.js';

const calm = () => false;

// Callbacks on a display of `hz` for `seconds`: a drawn frame that costs `cost` ms holds the next
// callback back to the first refresh after it ends. Gives the drawn timestamps.
function run(clock, hz, seconds, { cost = 0, from = 0, jitter = () => 0 } = {}) {
  const period = 1000 / hz;
  const drawn = [];
  let k = Math.round(from / period);
  while (k * period < from + seconds * 1000) {
    const now = k * period + jitter(k);
    const draw = clockFrame(clock, now);
    if (draw) drawn.push(now);
    k = draw && cost > 0 ? Math.max(k + 1, Math.ceil((k * period + cost) / period - 1e-9)) : k + 1;
  }
  return drawn;
}

const rate = (drawn, from, to) => drawn.filter((at) => at >= from && at < to).length / ((to - from) / 1000);

test('cheap frames land exactly on the divisor of the refresh, evenly spaced', () => {
  const cases = [[24, 1], [30, 1], [48, 2], [50, 2], [59.94, 2], [60, 2], [75, 3], [90, 3], [100, 4],
    [119.88, 5], [119.99999, 5], [120, 5], [144, 6], [165, 6], [240, 10]];
  for (const [hz, divisor] of cases) {
    assert.equal(divisorOf(1000 / hz, 24), divisor, `${hz} Hz`);
    const clock = makeClock(24, 0, calm);
    const drawn = run(clock, hz, 10);
    const late = drawn.filter((at) => at >= 2000).map((at) => Math.round(at * hz / 1000));
    const steps = late.slice(1).map((k, i) => k - late[i]);
    assert.ok(steps.length > 30 && steps.every((s) => s === divisor), `${hz} Hz: refreshes between frames ${steps}`);
  }
  // 12 frames a second on 60 Hz: every 5th.
  const slow = run(makeClock(12, 0, calm), 60, 5).filter((at) => at >= 2000);
  assert.ok(slow.slice(1).every((at, i) => Math.round((at - slow[i]) * 60 / 1000) === 5));
});

test('single stalls and timing jitter do not move the divisor', () => {
  // 144 Hz with a 500 ms stall every 2 s, and with every callback up to a third of a refresh late.
  const clock = makeClock(24, 0, calm);
  const stamps = [];
  for (let i = 0, now = 0; now < 20000; i++) {
    now += i % 288 === 287 ? 500 : 1000 / 144;
    stamps.push(now);
  }
  const drawn = stamps.filter((now) => clockFrame(clock, now)).filter((now) => now > 2000);
  assert.ok(Math.abs(clock.period - 1000 / 144) < 1e-6, `${clock.period}`);
  const spaced = drawn.slice(1).map((at, i) => at - drawn[i]).filter((ms) => ms < 400);
  assert.ok(spaced.length > 300 && spaced.every((ms) => Math.abs(ms - 6000 / 144) < 1e-6), 'every 6th refresh between the stalls');
  const jittered = makeClock(24, 0, calm);
  const frames = run(jittered, 60, 10, { jitter: (k) => (k % 3) * 1000 / 360 });
  const spacing = frames.filter((at) => at >= 2000).map((at) => Math.round(at * 60 / 1000));
  assert.ok(spacing.slice(1).every((k, i) => k - spacing[i] === 2), 'every 2nd refresh however late each callback');
});

test('frames that cost up to their step still give the aimed rate', () => {
  for (const hz of [60, 75, 120, 144, 165, 240]) {
    const divisor = divisorOf(1000 / hz, 24);
    const step = divisor * 1000 / hz;
    for (const share of [0.3, 0.5, 0.75, 0.95]) {
      const clock = makeClock(24, 0, calm);
      const drawn = run(clock, hz, 20, { cost: share * step });
      const got = rate(drawn, 5000, 20000);
      assert.ok(Math.abs(got - hz / divisor) < 0.2, `${hz} Hz, frames costing ${share} of ${step.toFixed(1)} ms: ${got.toFixed(2)} frames/s`);
      assert.ok(Math.abs(clock.aim - step) < 1e-6, `${hz} Hz: aimed at the step, not ${clock.aim}`);
    }
  }
  // 25 ms a frame on 60 Hz: 30 frames a second, where counting callbacks gave 20.
  const drawn = run(makeClock(24, 0, calm), 60, 20, { cost: 25 });
  assert.ok(rate(drawn, 5000, 20000) > 29.9);
});

test('a callback more than half a step behind is the new base: no burst of frames to catch up', () => {
  const clock = makeClock(24, 0, calm);
  const period = 1000 / 60;
  const drew = [];
  let now = 0;
  for (let i = 0; i < 400; i++) {
    now += i === 200 ? 130 : period; // one callback held 130 ms
    drew.push(clockFrame(clock, now));
  }
  const after = drew.slice(200);
  assert.equal(after[0], true, 'the late callback draws');
  for (let i = 1; i < after.length; i++) assert.ok(!(after[i] && after[i - 1]), `no two frames in a row, ${i}`);
  assert.ok(after.slice(1).every((d, i) => d === (i % 2 === 1)), 'every 2nd refresh from the late one on');
});

test('before the refresh is known, frames are paced at the target rate, and the refresh is learnt', () => {
  for (const hz of [60, 144, 240, 30]) {
    const clock = makeClock(24, 0, calm);
    const drawn = [];
    for (let k = 0; k < hz; k++) if (clockFrame(clock, k * 1000 / hz) && k < hz / 2) drawn.push(k);
    // Half a second: at most the aimed rate's worth (12 at 240 Hz, not every 2nd callback's 60).
    const most = hz / divisorOf(1000 / hz, 24) / 2 + 1;
    assert.ok(drawn.length >= 8 && drawn.length <= most, `${hz} Hz: ${drawn.length} frames in the first half second`);
    assert.ok(Math.abs(clock.period - 1000 / hz) < 1e-9, `${hz} Hz learnt within a second: ${clock.period}`);
  }
  const none = makeClock(24, 0, calm);
  clockFrame(none, 0);
  assert.equal(none.period, 0);
  assert.equal(none.aim, 1000 / 24, 'aimed at the target rate while unknown');
});

test('a shooting star draws every callback; the due times run on beneath it; a gap draws at once', () => {
  const star = (t) => t >= 5 && t < 6.3;
  const clock = makeClock(24, 0, star);
  const period = 1000 / 60;
  const drew = [];
  for (let k = 0; k < 600; k++) drew.push([k, clockFrame(clock, k * period)]);
  const during = drew.filter(([k]) => star(k * period / 1000));
  assert.ok(during.length > 70 && during.every(([, d]) => d), 'every refresh during the star');
  const later = drew.filter(([k]) => k * period > 6400).map(([k, d]) => (d ? k % 2 : -1)).filter((x) => x >= 0);
  assert.ok(new Set(later).size === 1, 'after it, the same refreshes as before it');
  // Hidden and shown: the first callback draws the moment it is.
  clockHidden(clock);
  assert.equal(clockFrame(clock, 600 * period + 0.5), true);
  assert.equal(clock.gap, true);
  assert.equal(clock.t, (600 * period + 0.5) / 1000);
  assert.equal(clockFrame(clock, 601 * period + 0.5), false);
});
