import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, RecordingContext, FakeCanvas } from './fakes.mjs';
import { STARS, fadeToBlack, farRidgeY, fireflyAt, hasReflection, hash, mod, moonAt, moonDash, mulberry32,
  rgba, ridge, shootingActive, shootingStar, starAt } from '../../page/src/model.js';
import { buildScene } from '../../page/src/painter.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

test('mulberry32 seeded with 7 gives the published first outputs', () => {
  const next = mulberry32(7);
  assert.equal(next(), 50271532 / 2 ** 32);
  assert.equal(next(), 266108690 / 2 ** 32);
  assert.equal(next(), 4195786334 / 2 ** 32);
  const again = mulberry32(7);
  assert.equal(again(), 50271532 / 2 ** 32, 'a new generator starts from its seed again');
});

test('the star table holds 280 frozen stars with the expected first and last records', () => {
  assert.equal(STARS.length, 280);
  assert.ok(Object.isFrozen(STARS) && Object.isFrozen(STARS[0]));
  const first = STARS[0];
  near(first.nx, 0.0619583, 1e-6, 'nx');
  near(first.ny, 0.947600, 1e-6, 'ny');
  near(first.radius, 0.500000, 1e-6, 'radius');
  near(first.alpha, 0.639417, 1e-6, 'alpha');
  near(first.twinkleSpeed, 0.977879, 1e-6, 'twinkleSpeed');
  near(first.phase, 2.547968, 1e-6, 'phase');
  near(first.drift, 0.150000, 1e-6, 'drift');
  assert.equal(first.warm, false);
  const last = STARS[279];
  near(last.radius, 1.789888, 1e-6, 'last radius');
  near(last.drift, 0.665955, 1e-6, 'last drift');
  near(last.ny, 0.795430, 1e-6, 'last ny');
  assert.equal(STARS.filter((s) => s.warm).length, 41);
  assert.equal(STARS.filter((s) => s.ny * 756 > 432).length, 109);
  for (const s of STARS) {
    assert.ok(s.nx >= 0 && s.nx < 1 && s.ny >= 0 && s.ny < 0.97);
    assert.ok(s.radius >= 0.5 && s.radius < 2 && s.drift >= 0.15 && s.drift < 0.75);
    assert.ok(s.alpha >= 0.22 && s.alpha < 0.82 && s.twinkleSpeed >= 0.3 && s.twinkleSpeed < 1.6);
  }
});

test('hash, mod and ridge', () => {
  assert.equal(hash(0), 0);
  near(hash(1), 0.921690, 1e-6, 'hash(1)');
  near(hash(2), 0.057218, 1e-6, 'hash(2)');
  near(hash(3), 0.558223, 1e-6, 'hash(3)');
  for (let n = -50; n <= 50; n++) {
    const v = hash(n);
    assert.ok(v >= 0 && v < 1, `hash(${n}) = ${v}`);
  }
  assert.equal(mod(-3, 55), 52);
  assert.equal(mod(55, 55), 0);
  assert.equal(mod(57.5, 55), 2.5);
  let lo = 1;
  let hi = 0;
  for (let x = 0; x < 20000; x += 3) {
    const r = ridge(x, 1.3, 0.4, 2.1);
    lo = Math.min(lo, r);
    hi = Math.max(hi, r);
  }
  assert.ok(lo >= 0 && hi <= 1 && hi - lo > 0.8, `ridge spans [${lo}, ${hi}]`);
});

test('a star drifts right, wraps round the width and lands on 0 rather than w', () => {
  const star = { nx: 0.5, ny: 0.5, radius: 1, alpha: 0.5, twinkleSpeed: 1, phase: 0, drift: 1, warm: false };
  assert.equal(starAt(star, 100, 0).x, 50);
  assert.equal(starAt(star, 100, 30).x, 80);
  assert.equal(starAt(star, 100, 50).x, 0);
  assert.equal(starAt(star, 100, 70).x, 20);
  assert.equal(starAt(star, 100, 0).y, 378);
  const tw = starAt(star, 100, Math.PI / 2).twinkle;
  near(tw, 1, 1e-12, 'twinkle peak');
  near(starAt(star, 100, -Math.PI / 2).twinkle, 0.30, 1e-12, 'twinkle low');
  assert.equal(hasReflection(432), false, 'y = 432 mirrors onto the bottom edge exactly');
  assert.equal(hasReflection(432.001), true);
});

test('rgba clamps and writes four decimals, an exact tie going up', () => {
  const cases = [
    ['210,225,255', 0.5, 'rgba(210,225,255,0.5000)'],
    ['1,2,3', 1.7, 'rgba(1,2,3,1.0000)'],
    ['1,2,3', -0.2, 'rgba(1,2,3,0.0000)'],
    ['1,2,3', 0.03125, 'rgba(1,2,3,0.0313)'],
    ['1,2,3', 0.12344, 'rgba(1,2,3,0.1234)'],
    ['1,2,3', 46 / 255, 'rgba(1,2,3,0.1804)'],
  ];
  for (const [rgb, a, want] of cases) assert.equal(rgba(rgb, a), want, `rgba(${rgb}, ${a})`);
});

test('fadeToBlack adds the nine stops of the horizon glow and returns the gradient', () => {
  const stops = [];
  const g = { addColorStop: (p, c) => stops.push([p, c]) };
  assert.equal(fadeToBlack(g, 58, 92, 138, 46 / 255), g);
  assert.deepEqual(stops, [
    [0, 'rgba(58,92,138,0.1804)'], [0.125, 'rgba(51,81,121,0.1578)'], [0.25, 'rgba(44,69,104,0.1353)'],
    [0.375, 'rgba(36,58,86,0.1127)'], [0.5, 'rgba(29,46,69,0.0902)'], [0.625, 'rgba(22,35,52,0.0676)'],
    [0.75, 'rgba(15,23,35,0.0451)'], [0.875, 'rgba(7,12,17,0.0225)'], [1, 'rgba(0,0,0,0.0000)'],
  ]);
  const halo = [];
  fadeToBlack({ addColorStop: (p, c) => halo.push(c) }, 191, 208, 255, 28 / 255);
  assert.equal(halo[4], 'rgba(96,104,128,0.0549)', 'halves round upwards');
});

test('the shooting star in cycles 0 and 1', () => {
  const w = 1920;
  const start0 = 8 + 30 * hash(1);
  near(start0, 35.651, 5e-4, 'cycle 0 start');
  assert.equal(shootingStar(w, 1080, start0 - 0.001), null);
  assert.equal(shootingStar(w, 1080, start0 + 1.101), null);
  const first = shootingStar(w, 1080, start0);
  assert.equal(first.length, 5);
  near(first[2] / w, 0.28719, 1e-5, 'first point x');
  near(first[3], 171.96, 5e-3, 'first point y');
  assert.equal(first[4], 0, 'fade is 0 at the start');
  const mid = shootingStar(w, 1080, start0 + 0.55);
  near(mid[4], 1, 1e-12, 'fade peaks mid-crossing');
  const dirLength = Math.hypot(0.87, 0.49); // the direction is not quite a unit vector
  near(Math.hypot(mid[2] - mid[0], mid[3] - mid[1]), 91 * dirLength, 1e-9, 'tail 91 behind the head');
  near(Math.hypot(mid[2] - first[2], mid[3] - first[3]), 208 * dirLength, 1e-6, 'head halfway along 416');
  assert.ok(mid[2] < first[2] && mid[3] > first[3], 'runs down and to the left');
  const end = shootingStar(w, 1080, start0 + 1.1);
  near(end[4], 0, 1e-12, 'fade back to 0 at the end');
  near(start0 + 1.1, 36.751, 5e-4, 'cycle 0 end');

  assert.equal(shootingActive(start0 - 0.1 + 1e-6), true);
  assert.equal(shootingActive(start0 - 0.1 - 1e-6), false);
  assert.equal(shootingActive(start0 + 1.2 - 1e-6), true);
  assert.equal(shootingActive(start0 + 1.2 + 1e-6), false);
  near(35.551, start0 - 0.1, 5e-4, 'active from');

  const start1 = 55 + 8 + 30 * hash(4);
  near(start1, 74.212, 5e-4, 'cycle 1 start');
  near(start1 - 55, 19.212, 5e-4, 'cycle 1 local start');
  assert.notEqual(shootingStar(w, 1080, start1 + 0.5), null);
  assert.equal(shootingStar(w, 1080, start0 + 55), null, 'cycle 1 has its own start');
  let crossings = 0;
  for (let t = 0; t < 55; t += 0.01) if (shootingStar(w, 1080, t) && !shootingStar(w, 1080, t - 0.01)) crossings++;
  assert.equal(crossings, 1, 'one crossing per cycle');
});

test('the moon crosses in two hours, with its path on the water only while low', () => {
  const w = 1920;
  const cases = [
    [0, 192, 710.64, true],
    [3600, 960, 257.04, false],
    [7200, 192, 710.64, true],
    [7200 * 5 + 3600, 960, 257.04, false],
  ];
  for (const [t, x, y, path] of cases) {
    const moon = moonAt(w, t);
    near(moon.x, x, 1e-6, `moon x at ${t}`);
    near(moon.y, y, 1e-6, `moon y at ${t}`);
    assert.equal(moonDash(moon, t, 0) !== null, path, `path at ${t}`);
  }
  const late = moonAt(w, 7199.999);
  near(late.x, 0.9 * w, 0.01, 'just before 7200');
  near(late.y, 710.64, 0.01, 'just before 7200');
  const low = moonAt(w, 0);
  const dashes = [0, 1, 2, 3, 4, 5].map((i) => moonDash(low, 0, i));
  dashes.forEach((d, i) => {
    near(d.y, 801.36 + 11 * i, 1e-9, `dash ${i} height`);
    near(d.opacity, 0.16 - 0.02 * i, 1e-12, `dash ${i} opacity`);
    assert.ok(d.width <= 26 - 3 * i && d.width >= 0.6 * (26 - 3 * i));
  });
  near(dashes[5].y, 856.36, 1e-9, 'last dash');
  // The path appears and vanishes when the moon's centre crosses y = 432.
  const u = Math.asin((710.64 - 432) / 453.6) / Math.PI;
  assert.notEqual(moonDash(moonAt(w, 7200 * u - 0.01), 0, 0), null);
  assert.equal(moonDash(moonAt(w, 7200 * u + 0.01), 0, 0), null);
});

test('fireflies hover above the horizon and pulse', () => {
  let lit = 0;
  for (let i = 0; i < 16; i++) {
    for (let t = 0; t < 120; t += 0.7) {
      const f = fireflyAt(i, 1920, t);
      assert.ok(f.y >= 756 - 97.2 - 24 && f.y <= 756 - 21.6 + 24, `firefly ${i} height ${f.y}`);
      assert.ok(f.x >= 0.06 * 1920 - 46 && f.x <= 0.94 * 1920 + 46);
      assert.ok(f.pulse >= 0 && f.pulse <= 1);
      if (f.pulse > 0) lit++;
    }
  }
  const total = 16 * Math.ceil(120 / 0.7);
  assert.ok(lit > total * 0.35 && lit < total * 0.65, `lit ${lit} of ${total}: dark about half the time`);
});

test('ridge outlines reach past the right edge also for widths that are no multiple of 8', () => {
  useFakeRoot();
  for (const w of [1920, 1925, 607.5]) {
    const canvas = new FakeCanvas();
    const ctx = new RecordingContext(canvas);
    const scene = {};
    buildScene(ctx, w, 1080, scene);
    for (const [name, reach] of [['farRidge', 8], ['nearRidge', 16]]) {
      const ops = scene[name].ops;
      assert.deepEqual(ops[0], ['moveTo', 0, 756]);
      assert.deepEqual(ops.at(-1), ['closePath']);
      assert.deepEqual(ops.at(-2), ['lineTo', w, 756]);
      const samples = ops.slice(1, -2);
      const lastX = samples.at(-1)[1];
      assert.equal(lastX, Math.floor((w + reach) / 8) * 8, `${name} at w = ${w}`);
      samples.forEach((op, i) => assert.equal(op[1], 8 * i));
    }
    const far = scene.farRidge.ops.slice(1, -2);
    for (const [, x, y] of far) assert.ok(y <= 756 && y >= 756 - 118.8 && Math.abs(y - farRidgeY(x)) < 1e-12);
    const nearOps = scene.nearRidge.ops.slice(1, -2);
    nearOps.forEach(([, x, y], i) => {
      const base = 756 - 48.6 * (0.4 + 0.6 * ridge(x, 4.2, 0.9, 5.3));
      if (i % 2 === 1) assert.equal(y, base, 'odd samples are the notches');
      else assert.ok(y <= base && y >= base - 45.5 - 1e-9);
    });
  }
});
