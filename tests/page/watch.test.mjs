// The frame-cost watch alone, fed drawn frames: its warm-up, the windows in a row that make a
// verdict of late frames or of a GPU behind, a stall and a sleep, a new aim, and which aim an
// interval is judged by.
import test from 'node:test';
import assert from 'node:assert/strict';
import { makeWatch, watchFrame, watchReset, watchGpuKeptUp, FRAMES_LATE, GPU_BEHIND } from '../../page/src/watch.js';

// Feeds frames from `from` for `ms`: `interval(now)` gives the time to the next frame and
// `aim(now)` each frame's aim. Gives the time of the first verdict (or null), its kind and rate.
function feed(watch, { from = 0, ms, interval, aim = () => 1000 / 30, gpuLate = () => false }) {
  for (let now = from; now < from + ms; now += interval(now)) {
    const verdict = watchFrame(watch, now, aim(now), gpuLate(now));
    if (verdict) return { at: now, verdict, rate: watch.rate, next: now };
  }
  return { at: null, next: from + ms };
}

const slow = () => 50; // 20 frames a second aimed at 30
const fine = () => 1000 / 30;

test('frames too slow all along: a verdict after the warm-up and five windows, with their rate and its kind', () => {
  const got = feed(makeWatch(), { ms: 60000, interval: slow });
  assert.ok(got.at >= 15000 && got.at <= 15100, `verdict at ${got.at} ms`);
  assert.equal(got.verdict, FRAMES_LATE);
  assert.ok(Math.abs(got.rate - 20) < 0.01, `${got.rate} frames/s`);
  // Late only by the GPU's account, and both.
  for (const interval of [fine, slow]) {
    const gpu = feed(makeWatch(), { ms: 60000, interval, gpuLate: () => true });
    assert.ok(gpu.at >= 15000 && gpu.at <= 15100, `GPU behind: verdict at ${gpu.at} ms`);
    assert.equal(gpu.verdict, GPU_BEHIND, 'the GPU\'s verdict first');
  }
  assert.equal(feed(makeWatch(), { ms: 60000, interval: fine }).at, null, 'frames on time');
  // A GPU late on one frame in two says nothing.
  let k = 0;
  assert.equal(feed(makeWatch(), { ms: 60000, interval: fine, gpuLate: () => k++ % 2 === 0 }).at, null, 'GPU late on half');
});

test('a hopeless machine is judged: left-out waits over a second neither count nor warm up again', () => {
  const cases = [
    ['frames of 400 ms, a 1.2 s hiccup every 10 s', (now) => (now % 10000 < 400 ? 1200 : 400)],
    ['frames of 850 to 1150 ms', (() => { let k = 0; return () => 850 + 300 * ((k++ * 0.618) % 1); })()],
    ['frames of 1.5 s', () => 1500],
  ];
  for (const [what, interval] of cases) {
    const got = feed(makeWatch(), { ms: 300000, interval, gpuLate: () => true });
    assert.ok(got.at !== null && got.at <= 20000, `${what}: verdict at ${got.at} ms`);
    assert.equal(got.verdict, GPU_BEHIND, what);
    assert.ok(got.rate > 0.5 && got.rate < 3, `${what}: ${got.rate} frames/s`);
  }
  // Late frames by their intervals: 400 ms ones with the hiccups are late.
  const late = feed(makeWatch(), { ms: 300000, interval: cases[0][1] });
  assert.ok(late.at !== null && late.at <= 20000 && late.verdict === FRAMES_LATE, `late frames: verdict at ${late.at} ms`);
});

test('no verdict from a moment: the warm-up, a good window between slow ones, a stall', () => {
  const cases = [
    ['slow for the first 5 s', (now) => (now < 5000 ? 300 : 1000 / 30)],
    ['slow but for one window in every five', (now) => (now % 10000 < 8000 ? 50 : 1000 / 30)],
    ['slow for 9 s after the warm-up', (now) => (now >= 5000 && now < 14000 ? 50 : 1000 / 30)],
    // Late time is 50 of every 83 ms: not three quarters of it.
    ['frames of 50 and 33 ms in turn', (() => { let k = 0; return () => (k++ % 2 === 0 ? 50 : 1000 / 30); })()],
  ];
  for (const [what, interval] of cases) {
    assert.equal(feed(makeWatch(), { ms: 120000, interval }).at, null, what);
  }
});

test('a sleep warms the watch up again, every time; a stall of a few seconds does not', () => {
  // 12 s of slow frames right after a sleep: 7 s of them judged, three windows; and again after
  // another sleep hours later.
  const watch = makeWatch();
  feed(watch, { ms: 20000, interval: fine });
  let from = 20000;
  for (const sleep of [3.6e6, 2 * 3.6e6]) {
    from += sleep;
    const woken = feed(watch, { from, ms: 12000, interval: slow });
    assert.equal(woken.at, null, `the frames after a sleep of ${sleep / 3.6e6} h warm up`);
    from += 12000;
    feed(watch, { from, ms: 20000, interval: fine });
    from += 20000;
  }
  // The same 12 s without the sleep, or after a stall of 3 s, make a verdict.
  for (const stall of [0, 3000]) {
    const plain = makeWatch();
    feed(plain, { ms: 20000, interval: fine });
    assert.ok(feed(plain, { from: 20000 + stall, ms: 12000, interval: slow }).at !== null, `after a stall of ${stall} ms`);
  }
  // One frame every 1.5 s, the GPU on time: its waits are left out, so they tell nothing.
  assert.equal(feed(makeWatch(), { ms: 60000, interval: () => 1500 }).at, null, 'crawl');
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

test('whether the GPU kept up since the warm-up: at most a quarter of the frames judged late', () => {
  for (const [share, kept] of [[0, true], [0.2, true], [0.5, false], [1, false]]) {
    const watch = makeWatch();
    let k = 0;
    feed(watch, { ms: 15000, interval: fine, gpuLate: () => (k++ % 20) < share * 20 });
    assert.equal(watchGpuKeptUp(watch), kept, `GPU late on ${share} of the frames`);
  }
  const early = makeWatch();
  feed(early, { ms: 4000, interval: fine });
  assert.equal(watchGpuKeptUp(early), false, 'nothing judged yet');
});
