import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { RAMP_FINE, rampState, setRamp } from '../../page/src/ramp.js';

const identityEntry = (m) => 257 * m;

// Entries as a display driver, a calibration tool or a broken host might send them.
const entry = fc.oneof(
  { weight: 4, arbitrary: fc.integer({ min: 0, max: 65535 }) },
  { weight: 2, arbitrary: fc.double() }, // NaN, infinities, -0, huge and tiny
  { weight: 1, arbitrary: fc.anything() },
);

const lifted = (lift) => lift.map((d, m) => Math.min(65535, Math.max(0, identityEntry(m) + d)));
const full = (arb) => fc.array(arb, { minLength: 256, maxLength: 256 });

// A channel of 256 finite entries: near the identity (so both sides of the 128 rule are met), a
// rising curve, anything from 0 to 65535, or finite values out of range.
const fullChannel = fc.oneof(
  full(fc.integer({ min: -200, max: 200 })).map(lifted),
  full(fc.integer({ min: 0, max: 65535 })).map((a) => a.sort((p, q) => p - q)),
  full(fc.integer({ min: 0, max: 65535 })),
  full(fc.double({ min: -1e6, max: 1e6, noNaN: true })),
);

// Anything in a channel's place: also the wrong length, a hole, entries that are no finite number.
const channel = fc.oneof(
  { weight: 3, arbitrary: fullChannel },
  { weight: 2, arbitrary: full(entry) },
  { weight: 1, arbitrary: fc.array(fc.integer({ min: 0, max: 65535 }), { minLength: 0, maxLength: 300 }) },
  { weight: 1, arbitrary: fullChannel.chain((a) => fc.nat(255).map((hole) => { const s = a.slice(); delete s[hole]; return s; })) },
  { weight: 1, arbitrary: fc.anything() },
);

// Within 128 of the identity everywhere, and half the time one entry just beyond it.
const nearIdentity = fc.tuple(fc.array(full(fc.integer({ min: -128, max: 128 })), { minLength: 3, maxLength: 3 }),
  fc.option(fc.record({ k: fc.nat(2), m: fc.nat(255), by: fc.constantFrom(-130, -129, 129, 130) }), { freq: 2 }))
  .map(([lifts, bump]) => {
    if (bump) lifts[bump.k][bump.m] = bump.by;
    const [r, g, b] = lifts.map(lifted);
    return { r, g, b };
  });

const rampLike = fc.oneof(
  nearIdentity,
  fc.record({ r: fullChannel, g: fullChannel, b: fullChannel }),
  fc.record({ r: channel, g: channel, b: channel }, { requiredKeys: [] }),
);
const anyValue = fc.oneof(
  { weight: 4, arbitrary: rampLike },
  { weight: 1, arbitrary: fc.anything({ withBigInt: true, withDate: true, withMap: true, withSet: true,
    withTypedArray: true, withSparseArray: true, withBoxedValues: true, withNullPrototype: true,
    withObjectString: true }) },
  { weight: 1, arbitrary: fc.constantFrom(undefined, null, 0, '', 'ramp', [], {}, Number.NaN) },
);

// Read by index, as every() skips the holes of a sparse array.
const isFullChannel = (c) => Array.isArray(c) && c.length === 256 &&
  Array.from(c).every((e) => typeof e === 'number' && Number.isFinite(e));
const level = (e) => Math.min(255, Math.max(0, e / 257));
// An assertion whose message is written only when it fails: these run a million times a property.
const check = (ok, message) => ok || assert.fail(message());

// Checks one channel's tables against the rule for what they hold, worked out here from the entries.
function checkChannel(tables, entries, k) {
  const { curve, nearest, spacing } = tables;
  const raw = entries.map(level);
  // Black stays black and white stays white: the ends are not smoothed.
  assert.ok(Math.abs(curve[k] - raw[0]) < 1e-3, `channel ${k}: curve[0] ${curve[k]} is the raw ${raw[0]}`);
  assert.ok(Math.abs(curve[255 * 4 + k] - raw[255]) < 1e-3, `channel ${k}: curve[255] is the raw level`);
  for (let m = 0; m < 256; m++) {
    const c = curve[m * 4 + k];
    check(c >= 0 && c <= 255, () => `channel ${k}: curve[${m}] = ${c}`);
    // A Gaussian mean of the lift stays within the lifts it averages, at most 12 codes away.
    const lifts = raw.slice(Math.max(0, m - 12), m + 13).map((r, d) => r - (Math.max(0, m - 12) + d));
    const lift = c - m;
    check(lift >= Math.min(...lifts) - 1e-3 && lift <= Math.max(...lifts) + 1e-3,
      () => `channel ${k}: curve[${m}] lift ${lift} outside the lifts round it ${lifts}`);
  }

  // Each reachable level with its representative: of the codes that reach it, the one that lands
  // closest, the lowest of equals.
  const represent = new Map();
  const reaching = new Map();
  raw.forEach((r, m) => {
    const l = Math.floor(r + 0.5);
    reaching.set(l, [...(reaching.get(l) || []), [Math.abs(r - l), m]]);
  });
  for (const [l, codes] of reaching) represent.set(l, codes.sort((p, q) => p[0] - q[0] || p[1] - q[1])[0][1]);
  const levels = [...represent.keys()].sort((p, q) => p - q);
  let below = -1; // the index of the highest level at or below v
  for (let i = 0; i < RAMP_FINE; i++) {
    const v = i * 255 / (RAMP_FINE - 1);
    while (below + 1 < levels.length && levels[below + 1] <= v) below++;
    const code = Math.round(nearest[i * 4 + k] * 255);
    check(code >= 0 && code <= 255 && Math.abs(nearest[i * 4 + k] * 255 - code) < 1e-3,
      () => `channel ${k}: nearest[${i}] ${nearest[i * 4 + k]} is no code / 255`);
    // The code's level is a reachable level nearest to v (below it on a tie) ...
    const reached = Math.floor(raw[code] + 0.5);
    const lower = below >= 0 ? levels[below] : null;
    const upper = below + 1 < levels.length ? levels[below + 1] : null;
    const want = lower === null ? upper : upper === null ? lower : upper - v < v - lower ? upper : lower;
    check(reached === want, () => `channel ${k}: fine entry ${i} (level ${v}) picks code ${code} at level ` +
      `${reached}, between the reachable levels ${lower} and ${upper}`);
    // ... and the code is that level's representative.
    check(code === represent.get(reached),
      () => `channel ${k}: level ${reached} is represented by code ${represent.get(reached)}, not ${code}`);
    // The spacing is the distance between the reachable levels on either side of v, at least 1;
    // below the lowest level that is the lowest two, above the highest the highest two.
    const lo = Math.min(Math.max(below, 0), levels.length - 2);
    const gap = levels.length > 1 ? levels[lo + 1] - levels[lo] : 1;
    check(spacing[i * 4 + k] === Math.max(1, gap),
      () => `channel ${k}: spacing at fine entry ${i} is ${spacing[i * 4 + k]}, not ${Math.max(1, gap)}`);
  }
}

test('setRamp with any value never throws and leaves finite tables or the compensation off', () => {
  holds(fc.property(anyValue, (ramp) => {
    const version = rampState.version;
    setRamp(ramp);
    assert.equal(rampState.version, version + 1, 'every call raises the version');
    const { tables } = rampState;

    const shaped = ramp !== null && typeof ramp === 'object';
    const channels = shaped ? [ramp.r, ramp.g, ramp.b] : [];
    // Without all three channels, or with an r that is not 256 long, the compensation is off.
    if (!shaped || channels.some((c) => c === undefined) || !(Array.isArray(ramp.r) && ramp.r.length === 256)) {
      assert.equal(tables, null, 'a ramp without its channels turns the compensation off');
    }
    if (shaped && channels.every(isFullChannel)) {
      const identity = channels.every((c) => c.every((e, m) => Math.abs(e - identityEntry(m)) <= 128));
      assert.equal(tables === null, identity, identity ? 'an identity turns it off' : 'a real ramp turns it on');
    }
    if (tables === null) return;

    assert.deepEqual([tables.curve.length, tables.nearest.length, tables.spacing.length],
      [256 * 4, RAMP_FINE * 4, RAMP_FINE * 4]);
    for (const name of ['curve', 'nearest', 'spacing']) {
      tables[name].forEach((value, i) => {
        check(Number.isFinite(value), () => `${name}[${i}] = ${value}`);
        check(i % 4 !== 3 || value === 0, () => `${name}[${i}]: the fourth float of a texel is ${value}, not 0`);
      });
    }
    for (let k = 0; k < 3; k++) {
      if (isFullChannel(channels[k])) checkChannel(tables, channels[k], k);
    }
  }), { runs: 150 });
});
