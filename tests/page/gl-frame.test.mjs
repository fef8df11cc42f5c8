// What the WebGL2 renderer works out on the page for each frame.
import test from 'node:test';
import assert from 'node:assert/strict';
import { STARS, TAU, hasReflection, starAt, moonAt, fireflyAt, farRidgeY, nearRidgeY, ribbonPhases, RIBBONS }
  from '../../page/src/model.js';
import { STAR_FLOATS, MAX_STAR_RECORDS, starRecords, ridgeSamples, dashRecords, fireflyRecords, ribbonUniforms }
  from '../../page/src/gl/frame.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

function records(w, k, t) {
  const data = new Float32Array(MAX_STAR_RECORDS * STAR_FLOATS);
  const n = starRecords(data, w, k, t);
  return { n, at: (i) => Array.from(data.subarray(i * STAR_FLOATS, (i + 1) * STAR_FLOATS)) };
}

test('a star record for every star, its reflection right behind it, in device pixels', () => {
  const t = 1234.5;
  const hd = records(1920, 1, t);
  assert.equal(hd.n, 280 + 109);
  let i = 0;
  for (const star of STARS) {
    const at = starAt(star, 1920, t);
    const rec = hd.at(i++);
    near(rec[0], at.x, 1e-3, 'x');
    near(rec[1], at.y, 1e-3, 'y');
    near(rec[2], star.radius, 1e-6, 'radius');
    near(rec[3], 0.75 * star.alpha * at.twinkle, 1e-6, 'opacity');
    const rgb = star.warm ? [1, 235 / 255, 200 / 255] : [210 / 255, 225 / 255, 1];
    rgb.forEach((c, j) => near(rec[4 + j], c, 1e-6, 'colour'));
    if (hasReflection(at.y)) {
      const refl = hd.at(i++);
      near(refl[0], at.x + 1.5 * Math.sin(0.7 * t + 3 * star.phase), 1e-3, 'wobbled x');
      near(refl[1], 1512 - at.y, 1e-3, 'mirrored y');
      near(refl[3], 0.2 * rec[3], 1e-6, 'a fifth of the light');
      assert.deepEqual(refl.slice(4), rec.slice(4));
    }
  }
  assert.equal(i, hd.n);

  // At 3840 x 2160 the same reference width: every place and radius doubled, opacities kept.
  const uhd = records(1920, 2, t);
  assert.equal(uhd.n, hd.n);
  for (let j = 0; j < hd.n; j++) {
    const [a, b] = [hd.at(j), uhd.at(j)];
    for (const f of [0, 1, 2]) near(b[f], 2 * a[f], 2e-3, `record ${j} field ${f}`);
    assert.deepEqual(b.slice(3), a.slice(3));
  }
});

test('ridge samples every 8 reference pixels, at least 40 past the right edge', () => {
  const { n, data } = ridgeSamples(1920);
  assert.equal(n, 246);
  assert.ok(8 * (n - 1) >= 1920 + 40);
  for (let i = 0; i < n; i++) {
    near(data[2 * i], farRidgeY(8 * i), 1e-4, `far ${i}`);
    near(data[2 * i + 1], nearRidgeY(i), 1e-4, `near ${i}`);
  }
  for (const w of [607.5, 1925, 2560, 3413.33]) {
    const s = ridgeSamples(w);
    assert.ok(8 * (s.n - 1) >= w + 40, `${w}: ${s.n} samples reach ${8 * (s.n - 1)}`);
  }
});

test('the moon\'s dashes show while it is low, and all six vanish together when it is high', () => {
  const dash = new Float32Array(24);
  for (const [t, shown] of [[0, true], [3600, false], [1500, true], [1600, false], [7100, true]]) {
    const moon = moonAt(1920, t);
    dashRecords(dash, moon, t);
    for (let d = 0; d < 6; d++) {
      const [x, y, width, opacity] = dash.subarray(4 * d, 4 * d + 4);
      if (!shown) {
        assert.equal(opacity, 0, `t=${t} dash ${d}`);
        continue;
      }
      near(x, moon.x + 4 * Math.sin(0.9 * t + 1.7 * d), 1e-3, 'x');
      near(y, 1512 - moon.y + 11 * d, 1e-3, 'y');
      near(width, (26 - 3 * d) * (0.8 + 0.2 * Math.sin(1.3 * t + d)), 1e-4, 'width');
      near(opacity, 0.16 - 0.02 * d, 1e-6, 'opacity');
    }
  }
});

test('all sixteen fireflies are handed over, also the dark ones', () => {
  const flies = new Float32Array(64).fill(7);
  const t = 333.3;
  fireflyRecords(flies, 1920, t);
  let dark = 0;
  for (let i = 0; i < 16; i++) {
    const fly = fireflyAt(i, 1920, t);
    near(flies[4 * i], fly.x, 1e-3, 'x');
    near(flies[4 * i + 1], fly.y, 1e-3, 'y');
    near(flies[4 * i + 2], fly.pulse, 1e-6, 'pulse');
    assert.equal(flies[4 * i + 3], 0);
    if (fly.pulse < 0.02) dark++;
  }
  assert.ok(dark > 0, 'some are dark at this moment');
});

test('the aurora\'s phases reach the shader reduced to [0, 2 pi), also a million seconds in', () => {
  const out = new Float32Array(8);
  for (const t of [0, 100, 86400, 1e6, 123456789.25]) {
    ribbonUniforms(out, t);
    for (let r = 0; r < 2; r++) {
      const phases = ribbonPhases(RIBBONS[r], t);
      for (let j = 0; j < 4; j++) {
        const v = out[4 * r + j];
        assert.ok(v >= 0 && v < TAU + 1e-6, `t=${t}: ${v}`);
        // The same angle: its sine agrees with the double-precision phase's.
        near(Math.sin(v), Math.sin(phases[j]), 1e-5, `t=${t} ribbon ${r} phase ${j}`);
      }
    }
  }
});
