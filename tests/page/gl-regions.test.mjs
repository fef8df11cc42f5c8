// Where the WebGL2 passes draw: the sky's lit rows against the sky's light from the scene model,
// and the ground's regions against every pixel the ground pass can lay anything on.
import test from 'node:test';
import assert from 'node:assert/strict';
import { moonAt, shootingStar, shootingStart, REF_HEIGHT } from '../../page/src/model.js';
import { dashRecords } from '../../page/src/gl/frame.js';
import { MAX_REGIONS, skyRows, groundRegions } from '../../page/src/gl/regions.js';
import { skyLight } from '../browser/gl-helpers.mjs';

test('the sky\'s lit rows hold every pixel the model lights, over a whole crossing, and no more than a row to spare', () => {
  for (const [pw, ph] of [[480, 270], [400, 300], [256, 150]]) {
    const k = ph / REF_HEIGHT;
    const rows = skyRows(new Int32Array(4), ph, k);
    assert.ok(rows[0] <= rows[1] && rows[1] <= rows[2] && rows[3] === ph, `${ph}: ${rows}`);
    const lit = (j) => (j >= rows[0] && j < rows[1]) || j >= rows[2];
    const reached = new Set();
    for (let t = 0; t < 7200; t += 450) { // the moon's halo from its rise to its setting, and the aurora moving
      const light = skyLight(pw, ph, t);
      for (let j = 0; j < ph; j++) {
        for (let i = 0; i < pw; i++) {
          const o = 3 * (j * pw + i);
          if (light[o] || light[o + 1] || light[o + 2]) reached.add(j);
        }
      }
    }
    for (const j of reached) assert.ok(lit(j), `${pw}x${ph}: row ${j} has light and is cleared (${rows})`);
    // Rows whose centres lie two rows or more from where light can reach are cleared.
    for (let j = 0; j < ph; j++) {
      const y = (j + 0.5) / k;
      const far = y < 137 - 2 / k || (y > 928.8 + 2 / k && y < 979 - 2 / k);
      if (far) assert.ok(!lit(j), `${pw}x${ph}: row ${j} (y ${y.toFixed(1)}) is shaded for nothing`);
    }
  }
});

// Whether the ground pass lays anything on the pixel centre p (reference pixels), by the
// shader's own bounds: its bright shapes' soft edges end `reach` out, the ridges' band.
function groundTouches(x, y, k, moon, dash, shoot) {
  const reach = Math.max(1, 0.6 * k) / k;
  if (Math.hypot(x - moon.x, y - moon.y) - 15 < reach) return true;
  for (let i = 0; i < 6; i++) {
    if (!(dash[4 * i + 3] > 0)) continue;
    const dx = Math.abs(x - dash[4 * i]) - dash[4 * i + 2] / 2;
    const dy = Math.abs(y - dash[4 * i + 1]) - 0.8;
    if (Math.hypot(Math.max(dx, 0), Math.max(dy, 0)) + Math.min(0, Math.max(dx, dy)) < reach) return true;
  }
  if (shoot && shoot[4] > 0) {
    const [tx, ty, hx, hy] = shoot;
    const vx = hx - tx;
    const vy = hy - ty;
    const u = Math.min(1, Math.max(0, ((x - tx) * vx + (y - ty) * vy) / (vx * vx + vy * vy)));
    if (Math.hypot(x - tx - vx * u, y - ty - vy * u) - 0.8 < reach) return true;
  }
  return y >= 637.2 - 4 / k && y <= 756 + 1 / k;
}

// Whether any pixel of the row at y can be touched: the same shapes' heights, a pixel wider.
function rowMayBeTouched(y, k, moon, dash, shoot) {
  const near = (top, bottom) => y > top - 2 && y < bottom + 2;
  if (near(moon.y - 16, moon.y + 16) || near(637.2 - 4 / k, 756 + 1 / k)) return true;
  for (let i = 0; i < 6; i++) if (dash[4 * i + 3] > 0 && near(dash[4 * i + 1] - 1, dash[4 * i + 1] + 1)) return true;
  return !!shoot && near(Math.min(shoot[1], shoot[3]) - 1, Math.max(shoot[1], shoot[3]) + 1);
}

test('the ground\'s regions do not overlap and hold every pixel the ground pass lays anything on', () => {
  // Moments with the moon low (its path on the water shown) and high, with shooting stars in
  // several cycles mid-crossing, and the moon at the start of a crossing.
  const moments = [0, 3600, 1500, 7100, 7199.9];
  for (const cycle of [0, 1, 7, 40, 130]) moments.push(55 * cycle + shootingStart(cycle) + 0.55);
  const out = new Int32Array(4 * MAX_REGIONS);
  const dash = new Float32Array(24);
  for (const [pw, ph] of [[1920, 1080], [3840, 2160], [960, 540], [2560, 1080], [1080, 1920], [1080, 4320]]) {
    const k = ph / REF_HEIGHT;
    const w = pw / k;
    for (const t of moments) {
      const moon = moonAt(w, t);
      dashRecords(dash, moon, t);
      const shoot = shootingStar(w, REF_HEIGHT, t);
      const n = groundRegions(out, pw, ph, k, w, moon, dash, shoot);
      const rects = Array.from({ length: n }, (_, i) => Array.from(out.subarray(4 * i, 4 * i + 4)));
      const what = `${pw}x${ph} at ${t.toFixed(2)}: ${JSON.stringify(rects)}`;
      assert.ok(n >= 1 && n <= MAX_REGIONS, what);
      rects.forEach(([x, y, rw, rh], i) => {
        assert.ok(rw > 0 && rh > 0 && x >= 0 && y >= 0 && x + rw <= pw && y + rh <= ph, `${what}: ${i} off the canvas`);
        rects.slice(i + 1).forEach((b) => assert.ok(!(x < b[0] + b[2] && b[0] < x + rw && y < b[1] + b[3] && b[1] < y + rh),
          `${what}: overlapping`));
      });
      // Every pixel the pass lays something on, in a region.
      const inside = (i, j) => rects.some(([x, y, rw, rh]) => i >= x && i < x + rw && ph - 1 - j >= y && ph - 1 - j < y + rh);
      let touched = 0;
      for (let j = 0; j < ph; j++) {
        const y = (j + 0.5) / k;
        if (!rowMayBeTouched(y, k, moon, dash, shoot)) continue;
        for (let i = 0; i < pw; i++) {
          if (!groundTouches((i + 0.5) / k, y, k, moon, dash, shoot)) continue;
          touched++;
          if (!inside(i, j)) assert.fail(`${what}: pixel ${i},${j} is left out`);
        }
      }
      assert.ok(touched > 0, what);
    }
  }
});
