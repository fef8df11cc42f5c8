// The property runner itself: a property passes only when every case it asks for has run.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';

// The runner reads ORVESSA_RUNS on each call; these cases count their own runs.
function withoutRunsOverride(body) {
  const saved = process.env.ORVESSA_RUNS;
  delete process.env.ORVESSA_RUNS;
  try {
    body();
  } finally {
    if (saved !== undefined) process.env.ORVESSA_RUNS = saved;
  }
}

const busy = (ms) => {
  const until = Date.now() + ms;
  while (Date.now() < until);
};

test('a property holds only after every case it asks for', () => withoutRunsOverride(() => {
  let cases = 0;
  holds(fc.property(fc.nat(), () => { cases += 1; }), { runs: 40 });
  assert.equal(cases, 40);

  // Cut short by the time budget, it fails, saying how far it got.
  cases = 0;
  assert.throws(() => holds(fc.property(fc.nat(), () => { cases += 1; busy(20); }), { runs: 40, budgetMs: 100 }),
    /^Error: property interrupted after \d+ of 40 cases: the time budget of 100 ms ran out/);
  assert.ok(cases > 0 && cases < 40, `${cases} cases ran`);
}));

test('a failing property names its seed and the path that replays the counterexample', () => withoutRunsOverride(() => {
  assert.throws(() => holds(fc.property(fc.integer({ min: 0, max: 1000 }), (n) => assert.ok(n < 500, `${n} is too big`)),
    { runs: 200 }), (e) => {
    assert.match(e.message, /^500 is too big\nproperty failed; replay with ORVESSA_SEED=\d+ ORVESSA_PATH=[\d:]+\n/);
    return true;
  });
}));
