import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot } from './fakes.mjs';
import { RAMP_FINE, rampState, rampTables, setRamp } from '../../page/src/ramp.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

const identity = () => Array.from({ length: 256 }, (_, m) => 257 * m);
const halved = () => Array.from({ length: 256 }, (_, m) => 257 * Math.floor(m / 2));

// The sky shader's use of the tables, written out here to check what the tables give it.
function throughRamp(tables, x, k, noise) {
  const { curve, nearest, spacing } = tables;
  const xc = Math.min(255, Math.max(0, x));
  const i = Math.min(254, Math.floor(xc));
  const y = curve[i * 4 + k] + (curve[(i + 1) * 4 + k] - curve[i * 4 + k]) * (xc - i);
  const gap = spacing[Math.floor(y / 255 * 2047 + 0.5) * 4 + k];
  const yd = Math.min(255, Math.max(0, y + noise * gap));
  return nearest[Math.floor(yd / 255 * 2047 + 0.5) * 4 + k];
}

test('setRamp turns the compensation off for identities and bad ramps, raising the version every time', () => {
  const state = rampState;
  assert.equal(state.version, 0);
  assert.equal(state.tables, null);
  const nearIdentity = Array.from({ length: 256 }, (_, m) => (m === 255 ? 65535 : 257 * m + 100));
  const cases = [
    [undefined, 'missing'], [null, 'null'], [{ r: identity(), g: identity() }, 'no b'],
    [{ r: identity().slice(1), g: identity(), b: identity() }, 'r of 255 entries'],
    [{ r: identity(), g: identity(), b: identity() }, 'identity'],
    [{ r: nearIdentity, g: nearIdentity, b: nearIdentity }, 'within 128 of the identity'],
    [{ r: identity(), g: identity().slice(10), b: identity() }, 'a short g'],
    [{ r: identity(), g: identity().map(String), b: identity() }, 'entries that are no numbers'],
  ];
  let version = 0;
  for (const [ramp, what] of cases) {
    setRamp({ r: halved(), g: identity(), b: identity() });
    assert.notEqual(state.tables, null);
    version++;
    if (ramp === undefined) setRamp();
    else setRamp(ramp);
    version++;
    assert.equal(state.tables, null, what);
    assert.equal(state.version, version, what);
  }
});

test('typed arrays and other array-likes of 256 finite numbers are ramps too', () => {
  const plain = rampTables([halved(), identity(), identity()]);
  const typed = [
    ['Uint16Array', (a) => Uint16Array.from(a)], ['Float64Array', (a) => Float64Array.from(a)],
    ['Int32Array', (a) => Int32Array.from(a)],
    ['an array-like object', (a) => Object.assign({ length: 256 }, a)],
  ];
  for (const [what, make] of typed) {
    setRamp({ r: make(halved()), g: make(identity()), b: make(identity()) });
    assert.ok(rampState.tables, what);
    assert.deepEqual(rampState.tables.nearest, plain.nearest, what);
    assert.deepEqual(rampState.tables.curve, plain.curve, what);
  }
  setRamp({ r: Uint16Array.from(identity()), g: Uint16Array.from(identity()), b: Uint16Array.from(identity()) });
  assert.equal(rampState.tables, null, 'a typed identity is an identity');
  for (const [bad, what] of [[new Uint16Array(255), '255 entries'], [Float64Array.from(halved(), (v, m) => (m === 9 ? NaN : v)), 'a NaN'],
    ['x'.repeat(256), 'a text of 256 characters']]) {
    setRamp({ r: bad, g: identity(), b: identity() });
    assert.equal(rampState.tables, null, what);
  }
});

test('where no light falls, the code of the lowest level each channel can show', () => {
  const lifted = Array.from({ length: 256 }, (_, m) => Math.round(257 * (5.4 + m * 249.6 / 255)));
  const t = rampTables([halved(), identity(), lifted]);
  assert.deepEqual(Array.from(t.low), [0, 0, 5]);
  // Black in red and green is code 0; the lifted blue's lowest level 5 is shown by code 0 too.
  assert.deepEqual(Array.from(t.black), [0, 0, 0]);
  // A channel whose lowest codes all show level 1, the first of them closest: that code.
  const floor1 = Array.from({ length: 256 }, (_, m) => (m < 3 ? [300, 257, 400][m] : 257 * m));
  assert.deepEqual(Array.from(rampTables([floor1, identity(), identity()]).black.map((v) => v * 255)), [1, 0, 0]);
});

test('one entry 129 away from the identity turns it on for all three channels', () => {
  const r = identity();
  r[77] += 129;
  setRamp({ r, g: identity(), b: identity() });
  const t = rampState.tables;
  assert.ok(t, 'compensation on');
  assert.equal(t.curve.length, 256 * 4);
  assert.equal(t.nearest.length, 2048 * 4);
  assert.equal(t.spacing.length, 2048 * 4);
  assert.equal(RAMP_FINE, 2048);
  for (let m = 0; m < 256; m++) {
    for (const k of [1, 2]) near(t.curve[m * 4 + k], m, 1e-4, `identity channel ${k} curve ${m}`);
    assert.equal(t.curve[m * 4 + 3], 0);
  }
  for (let i = 0; i < 2048; i++) {
    for (const k of [1, 2]) {
      assert.equal(t.spacing[i * 4 + k], 1);
      assert.equal(Math.round(t.nearest[i * 4 + k] * 255), Math.floor(i * 255 / 2047 + 0.5) - (
        // an exact tie between two levels goes to the lower one
        (i * 255 / 2047) % 1 === 0.5 ? 1 : 0), `nearest ${i}`);
    }
  }
  // Identity channels: throughRamp rounds x + noise to the nearest code.
  for (const [x, noise, want] of [[100, 0, 100], [100.3, 0, 100], [100, 0.6, 101], [0, -0.9, 0], [255, 0.9, 255]]) {
    near(throughRamp(t, x, 1, noise) * 255, want, 1e-4, `identity throughRamp(${x}, ${noise})`);
  }
});

test('a channel that hits each level 0 to 127 twice', () => {
  const t = rampTables([halved(), identity(), identity()]);
  const k = 0;
  near(t.curve[0 * 4 + k], 0, 1e-6, 'curve[0]');
  near(t.curve[1 * 4 + k], 0.106215, 1e-5, 'curve[1]');
  near(t.curve[100 * 4 + k], 49.750177, 1e-4, 'curve[100]');
  near(t.curve[255 * 4 + k], 127, 1e-6, 'curve[255]');
  near(t.nearest[80 * 4 + k], 20 / 255, 1e-7, 'nearest at fine entry 80');
  assert.equal(t.spacing[80 * 4 + k], 1);
  near(t.nearest[2047 * 4 + k], 254 / 255, 1e-7, 'nearest above the highest level');
  assert.equal(t.spacing[2047 * 4 + k], 1);
  const codes = new Set();
  for (let i = 0; i < 2048; i++) codes.add(Math.round(t.nearest[i * 4 + k] * 255));
  assert.equal(codes.size, 128);
  assert.ok([...codes].every((c) => c % 2 === 0), 'levels are represented by the even codes');
  near(throughRamp(t, 100, k, 0) * 255, 100, 1e-4, 'throughRamp(100, 0)');
  near(throughRamp(t, 100, k, 0.9) * 255, 102, 1e-4, 'throughRamp(100, 0.9)');
  near(throughRamp(t, 100, k, -0.9) * 255, 98, 1e-4, 'throughRamp(100, -0.9)');
  near(throughRamp(t, 255, k, 0) * 255, 254, 1e-4, 'throughRamp(255, 0)');
});

test('a lifted black maps every aim below its lowest level to the code of that level', () => {
  // Level 20 at code 0, rising to 255 at code 255.
  const lifted = Array.from({ length: 256 }, (_, m) => 257 * (20 + m * 235 / 255));
  const t = rampTables([lifted, lifted, lifted]);
  for (let i = 0; i < 2048 && i * 255 / 2047 < 19.5; i++) {
    assert.equal(Math.round(t.nearest[i * 4] * 255), 0, `fine entry ${i}`);
  }
  near(t.curve[0], 20, 1e-6, 'black stays where the ramp puts it');
});

test('levels out of range are clamped', () => {
  const wild = Array.from({ length: 256 }, (_, m) => (m < 10 ? -5000 : m > 250 ? 90000 : 257 * m));
  const t = rampTables([wild, wild, wild]);
  for (let m = 0; m < 256; m++) assert.ok(t.curve[m * 4] >= 0 && t.curve[m * 4] <= 255);
  for (let i = 0; i < 2048; i++) assert.ok(t.nearest[i * 4] >= 0 && t.nearest[i * 4] <= 1 && t.spacing[i * 4] >= 1);
});

test('the level each code shows, and the lowest level each channel can show', () => {
  const lifted = Array.from({ length: 256 }, (_, m) => 257 * (20 + m * 235 / 255));
  const t = rampTables([halved(), identity(), lifted]);
  for (let m = 0; m < 256; m++) {
    assert.equal(t.shown[m * 4], Math.floor(m / 2), `halved code ${m}`);
    assert.equal(t.shown[m * 4 + 1], m, `identity code ${m}`);
    assert.equal(t.shown[m * 4 + 2], Math.floor(20 + m * 235 / 255 + 0.5), `lifted code ${m}`);
    assert.equal(t.shown[m * 4 + 3], 0);
  }
  assert.deepEqual(Array.from(t.low), [0, 0, 20]);
});
