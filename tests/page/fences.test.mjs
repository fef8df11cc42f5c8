// The fences behind WebGL2 frames alone, over a renderer whose GPU passes each fence at a known
// time: what says the GPU is behind, and what says nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { makeFences, fencesAdd, fencesPoll, fencesDrop } from '../../page/src/fences.js';

// A renderer whose fences the GPU passes `latency` ms after they are made, on the clock `now()`.
function gpu(latency, now) {
  const made = [];
  return {
    made,
    fence() {
      const sync = { at: now(), deleted: false };
      made.push(sync);
      return sync;
    },
    fenceDone(sync) {
      if (now() - sync.at < latency) return false;
      sync.deleted = true;
      return true;
    },
  };
}

test('a fence still unpassed well after its frame says the GPU is behind; one passed in time does not', () => {
  for (const [latency, behind] of [[4, false], [40, false], [70, true], [500, true]]) {
    let clock = 0;
    const renderer = gpu(latency, () => clock);
    const fences = makeFences();
    // Frames every 33.3 ms, callbacks at 60 Hz between them, as the runner polls.
    let seen = false;
    for (let k = 0; k < 60; k++) {
      clock = k * 1000 / 60;
      fencesPoll(fences, renderer, clock);
      seen ||= fences.behind;
      if (k % 2 === 0) fencesAdd(fences, renderer, clock, 1000 / 30);
    }
    assert.equal(seen, behind, `fences passed ${latency} ms after their frames`);
  }
});

test('a fence first seen passed at a callback that came late says nothing about the GPU', () => {
  let clock = 0;
  const renderer = gpu(4, () => clock);
  const fences = makeFences();
  fencesAdd(fences, renderer, 0, 1000 / 30);
  clock = 300; // the page's next callback comes late (another program's load)
  fencesPoll(fences, renderer, clock);
  assert.equal(fences.behind, false);
  assert.equal(fences.count, 0);
  assert.equal(renderer.made[0].deleted, true, 'a passed fence is deleted');
});

test('at most four fences at once, oldest first; dropped, they are forgotten', () => {
  let clock = 0;
  const renderer = gpu(1e9, () => clock);
  const fences = makeFences();
  for (let k = 0; k < 6; k++) fencesAdd(fences, renderer, k * 33, 33);
  assert.equal(renderer.made.length, 4);
  clock = 10;
  fencesPoll(fences, renderer, clock);
  assert.equal(fences.behind, false, 'none overdue yet');
  clock = 60;
  fencesPoll(fences, renderer, clock);
  assert.equal(fences.behind, true, 'the oldest one overdue');
  fencesDrop(fences);
  assert.equal(fences.behind, false);
  assert.equal(fences.count, 0);
  fencesAdd(fences, { fence: () => null }, 0, 33);
  assert.equal(fences.count, 0, 'a context without fences adds none');
});
