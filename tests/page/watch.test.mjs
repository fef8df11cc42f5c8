// The frame-cost watch alone, fed drawn frames: its warm-up, the windows in a row that make a
// verdict, a stall, a new aim, and which aim an interval is judged by.
import test from 'node:test';
import assert from 'node:assert/strict';
import { makeWatch, watchFrame, watchReset } from '../../page/src/watch.js';

// Feeds frames from `from` for `ms`: `interval(now)` gives the time to the next frame and
// `aim(now)` each frame's aim. Gives the time of the verdict (or null) and its rate.
function feed(watch, { from = 0, ms, interval, aim = () => 1000 / 30, gpuLate = () => false }) {
  for (let now = from; now < from + ms; now += interval(now)) {
    const rate = watchFrame(watch, now, aim(now), gpuLate(now));
    if (rate > 0) return { at: now, rate, next: now };
  }
  return { at: null, next: from + ms };
}

const slow = () => 50; // 20 frames a second aimed at 30
const fine = () => 1000 / 30;

test('frames too slow all along: a verdict after the warm-up and five windows, with their rate', () => {
  const got = feed(makeWatch(), { ms: 60000, interval: slow });
  assert.ok(got.at >= 15000 && got.at <= 15100, `verdict at ${got.at} ms`);
  assert.ok(Math.abs(got.rate - 20) < 0.01, `${got.rate} frames/s`);
  // Late only by the GPU's account.
  const gpu = feed(makeWatch(), { ms: 60000, interval: fine, gpuLate: () => true });
  assert.ok(gpu.at >= 15000 && gpu.at <= 15100, `GPU behind: verdict at ${gpu.at} ms`);
  assert.equal(feed(makeWatch(), { ms: 60000, interval: fine }).at, null, 'frames on time');
});

test('no verdict from a moment: the warm-up, a good window between slow ones, a stall', () => {
  const cases = [
    ['slow for the first 5 s', (now) => (now < 5000 ? 300 : 1000 / 30)],
    ['slow but for one window in every five', (now) => (now % 10000 < 8000 ? 50 : 1000 / 30)],
    ['slow for 9 s after the warm-up', (now) => (now >= 5000 && now < 14000 ? 50 : 1000 / 30)],
  ];
  for (const [what, interval] of cases) {
    assert.equal(feed(makeWatch(), { ms: 120000, interval }).at, null, what);
  }
});

test('a stall warms the watch up again; a second one in a row is a machine that slow', () => {
  // 12 s of slow frames right after a stall: 7 s of them judged, three windows.
  const watch = makeWatch();
  feed(watch, { ms: 20000, interval: fine });
  const woken = feed(watch, { from: 20000 + 3.6e6, ms: 12000, interval: slow });
  assert.equal(woken.at, null, 'the frames after the stall warm up');
  // The same 12 s without the stall make a verdict.
  const plain = makeWatch();
  feed(plain, { ms: 20000, interval: fine });
  assert.ok(feed(plain, { from: 20000, ms: 12000, interval: slow }).at !== null, 'without the stall');
  // One frame every 1.5 s, for ever.
  const crawl = feed(makeWatch(), { ms: 60000, interval: () => 1500 });
  assert.ok(crawl.at !== null && crawl.at <= 22000, `crawl: verdict at ${crawl.at}`);
  assert.ok(Math.abs(crawl.rate - 1000 / 1500) < 0.01);
  // Forgotten: a reset warms up again.
  const reset = makeWatch();
  feed(reset, { ms: 14000, interval: slow });
  watchReset(reset);
  assert.equal(feed(reset, { from: 14000, ms: 14000, interval: slow }).at, null, 'after a reset');
});

test('a new aim is learnt again before frames are judged against it; a small change is not', () => {
  // The refresh goes from 144 Hz to 30 Hz: frames 66.7 ms apart, first aimed at 41.7 ms, then at 33.3.
  const capped = feed(makeWatch(), { ms: 40000, interval: (now) => (now < 14000 ? 1000 / 24 : now < 16000 ? 66.7 : 1000 / 30),
    aim: (now) => (now < 16000 ? 1000 / 24 : 1000 / 30) });
  assert.equal(capped.at, null);
  // An aim that wobbles by 5 % keeps the judging going.
  const wobble = feed(makeWatch(), { ms: 40000, interval: slow, aim: (now) => (now % 4000 < 2000 ? 33.3 : 35) });
  assert.ok(wobble.at !== null && wobble.at <= 15100, `wobbling aim: verdict at ${wobble.at}`);
});

test('an interval is judged by the longer of the aims of the frames at its two ends', () => {
  // Frames aimed alternately at 43.9 and 40 ms, each 40-aimed one 53 ms after a 43.9-aimed one:
  // late against 40, on time against 43.9.
  let k = 0;
  const got = feed(makeWatch(), { ms: 60000, interval: () => (k++ % 2 === 0 ? 53 : 10), aim: () => (k % 2 === 0 ? 43.9 : 40) });
  assert.equal(got.at, null);
});
