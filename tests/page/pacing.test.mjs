// The frame clock alone, over timestamps made here: the divisor it lands on, also from coarse and
// jittered timestamps, frames due at times so that costly frames keep the rate, the rebase after a
// late callback, the first callbacks, and the slower divisors for frames that do not fit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { makeClock, clockFrame, clockHidden, clockSlower, divisorOf, slowestDivisor } from '../../page/src/pacing.js';
import { DIVISOR_TABLE, coarse, seeded } from './displays.mjs';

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
  for (const [hz, divisor] of DIVISOR_TABLE) {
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
  assert.equal(clock.t, (600 * period + 0.5) / 1000);
  assert.equal(clockFrame(clock, 601 * period + 0.5), false);
});

test('timestamps in steps of 0.1 ms, with and without 0.2 ms of jitter, give the table\'s divisor and no flapping', () => {
  for (const hz of [59.94, 60, 119.88, 120, 144, 165, 240, 360]) {
    const want = divisorOf(1000 / hz, 24);
    for (const jitter of [0, 0.2]) {
      const random = seeded(hz * 1000 + jitter * 10);
      const clock = makeClock(24, 0, calm);
      const seen = new Set();
      let changes = 0;
      let last = 0;
      const drawn = [];
      for (let k = 0; k * 1000 / hz < 60000; k++) {
        const now = coarse(k * 1000 / hz, jitter, random);
        if (clockFrame(clock, now)) drawn.push(k);
        if (now < 3000) continue;
        seen.add(clock.divisor);
        if (last && clock.divisor !== last) changes++;
        last = clock.divisor;
      }
      const what = `${hz} Hz, ${jitter} ms of jitter`;
      assert.deepEqual([...seen], [want], `${what}: divisors ${[...seen]}, ${changes} changes`);
      // Evenly spaced: every frame the divisor's refreshes after the one before.
      const late = drawn.filter((k) => k * 1000 / hz > 3000);
      const steps = new Set(late.slice(1).map((k, i) => k - late[i]));
      assert.deepEqual([...steps], [want], `${what}: refreshes between frames ${[...steps]}`);
    }
  }
});

test('a slower divisor for frames that do not fit: the one their rate fits, at most the slowest at 18 frames a second', () => {
  // The slowest whole divisor at or above 18 frames a second, and its rate.
  for (const [hz, slowest, rate] of [[60, 3, 20], [75, 4, 18.75], [120, 6, 20], [144, 8, 18], [165, 9, 18.33], [240, 13, 18.46]]) {
    assert.equal(slowestDivisor(1000 / hz, divisorOf(1000 / hz, 24)), slowest, `${hz} Hz`);
    assert.ok(Math.abs(hz / slowest - rate) < 0.01, `${hz} Hz: ${hz / slowest}`);
  }
  assert.equal(slowestDivisor(1000 / 30, 1), 1, 'no slower divisor at 30 Hz');
  const learnt = (hz) => {
    const clock = makeClock(24, 0, calm);
    for (let k = 0; k < hz * 2; k++) clockFrame(clock, k * 1000 / hz);
    return clock;
  };
  const cases = [
    // refresh, drawn rate, to the slowest, the divisor then (the table's where it cannot step)
    [60, 20, false, 3], [60, 22.1, false, 3], [60, 15, false, 3], [60, 29, true, 3], [75, 18.75, false, 4],
    [144, 20.6, false, 7], [144, 23, false, 7], [144, 10, false, 8], [144, 23, true, 8], [240, 19, false, 13], [30, 20, false, 1],
  ];
  for (const [hz, rate, slowest, divisor] of cases) {
    const clock = learnt(hz);
    const from = clock.divisor;
    assert.equal(clockSlower(clock, rate, slowest, 5000), divisor !== from, `${hz} Hz at ${rate}: stepped`);
    clockFrame(clock, clock.previous + 1000 / hz);
    assert.equal(clock.divisor, divisor, `${hz} Hz at ${rate} frames/s${slowest ? ', to the slowest' : ''}`);
    assert.ok(Math.abs(clock.aim - divisor * 1000 / hz) < 1e-6, `${hz} Hz: aimed at the slower step`);
    assert.equal(clockSlower(clock, rate, true, 5000), divisor < slowestDivisor(1000 / hz, from), 'again: only to the slowest');
  }
});

test('a slower divisor steps back up after a minute of frames with a refresh of room in the faster step', () => {
  const hz = 60;
  const period = 1000 / hz;
  // Callbacks on 60 Hz; a drawn frame costs `cost(now)` ms. Gives the divisor in use at each second.
  function night(clock, from, to, cost) {
    const divisors = [];
    let k = Math.round(from / period);
    while (k * period < to) {
      const now = k * period;
      const drew = clockFrame(clock, now);
      if (Math.floor(now / 1000) !== Math.floor((now - period) / 1000)) divisors.push(clock.divisor);
      k = drew ? Math.max(k + 1, Math.ceil((now + cost(now)) / period - 1e-9)) : k + 1;
    }
    return divisors;
  }
  const clock = makeClock(24, 0, calm);
  night(clock, 0, 2000, () => 0);
  clockSlower(clock, 20, false, 2000);
  // 45 ms frames: a refresh past the faster step; 20 ms: within it, but without a refresh of room.
  assert.ok(night(clock, 2000, 122000, () => 45).every((d) => d === 3), 'frames of 45 ms stay at the slower step');
  assert.ok(night(clock, 122000, 242000, () => 20).every((d) => d === 3), 'frames of 20 ms stay too');
  const cheap = night(clock, 242000, 362000, () => 5);
  const up = cheap.indexOf(2);
  assert.ok(up >= 59 && up <= 62, `5 ms frames: back up after ${up} s`);
  assert.ok(cheap.slice(up).every((d) => d === 2), 'and stay there');
  // Stepped slower again soon after: the next step up waits twice as long.
  clockSlower(clock, 20, false, 362000);
  const again = night(clock, 362000, 600000, () => 5);
  assert.ok(again.indexOf(2) >= 119 && again.indexOf(2) <= 122, `the second time after ${again.indexOf(2)} s`);
});

test('a refresh right on a border of the table settles on one divisor, however its timestamps jitter', () => {
  // 142.8 Hz is 5.95 frames of 24 a second: the table's border, where the measure wobbles across.
  for (const hz of [142.8, 118.8]) {
    const random = seeded(7);
    const clock = makeClock(24, 0, calm);
    let changes = 0;
    let last = 0;
    for (let k = 0; k * 1000 / hz < 60000; k++) {
      const now = coarse(k * 1000 / hz, 0.2, random);
      clockFrame(clock, now);
      if (now < 3000) continue;
      if (last && clock.divisor !== last) changes++;
      last = clock.divisor;
    }
    assert.ok(changes <= 1, `${hz} Hz: the divisor changed ${changes} times in a minute`);
  }
});

test('a display whose refresh rises while every frame costs a refresh learns the new refresh', () => {
  // 20 Hz, where every callback draws, then 71.5 Hz with frames of 15 ms: each holds the next
  // callback a refresh, so every callback after a frame may draw; the 20 Hz idle intervals must go.
  const clock = makeClock(24, 0, calm);
  let now = 0;
  for (; now < 5000; now += 50) clockFrame(clock, now);
  const period = 1000 / 71.5;
  const drawn = [];
  let k = 0;
  while (k * period < 10000) {
    const at = now + k * period;
    const draw = clockFrame(clock, at);
    if (draw && at > now + 3000) drawn.push(k);
    k = draw ? Math.max(k + 1, Math.ceil(k + 15 / period - 1e-9)) : k + 1;
  }
  const steps = new Set(drawn.slice(1).map((d, i) => d - drawn[i]));
  assert.deepEqual([...steps], [3], `every ${[...steps]} refreshes, not 3`);
});
