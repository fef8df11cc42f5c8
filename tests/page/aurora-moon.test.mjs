import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, RecordingContext, FakeCanvas } from './fakes.mjs';
import { paintAurora } from '../../page/src/aurora.js';
import { hash, rgba, shootingStar } from '../../page/src/model.js';
import { paintMoon, paintShootingStar } from '../../page/src/moon.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

// The ribbon's column written out from the model's formulas, independently of the page.
function column(ribbon, x, t) {
  const [speed, seed, base, thick, peak] = ribbon;
  const p1 = 0.050 * speed * t + seed;
  const p2 = -0.080 * speed * t + 2 * seed;
  const p3 = 0.040 * speed * t + seed + 1;
  const p4 = -0.030 * speed * t + seed + 2;
  const centre = base + 28 * Math.sin(0.0040 * x + p1) + 18 * Math.sin(0.0110 * x + p2);
  const half = thick * (0.6 + 0.4 * Math.sin(0.0060 * x + p3));
  const glow = (0.5 + 0.5 * Math.sin(0.0050 * x + p4)) ** 1.6;
  return { centre, half, strength: peak * glow };
}
const GREEN = [1.0, 0.0, 324, 140.4, 0.17];
const VIOLET = [0.7, 3.1, 421.2, 108, 0.09];

test('the aurora is summed in one shared 192 by 270 canvas and stretched over the screen', () => {
  const root = useFakeRoot();
  const ctx = new RecordingContext(new FakeCanvas());
  paintAurora(ctx, 1920, 1080, 100, 1);
  paintAurora(ctx, 1920, 1080, 101, 1);
  const canvases = root.document.created.filter((e) => e.tagName === 'CANVAS');
  assert.equal(canvases.length, 2, 'created once, kept');
  const [off, soft] = canvases;
  assert.deepEqual([off.width, off.height], [192, 270]);
  assert.deepEqual([soft.width, soft.height], [192 * 3, 270 * 2]);
  // First the smoothed stretch into the soft canvas, 3 pixels a column and 2 a row...
  const smooth = soft.context.calls('drawImage');
  assert.equal(smooth.length, 2);
  assert.deepEqual(smooth[0].slice(1), [off, 0, 0, 192, 270, 0, 0, 576, 540]);
  assert.equal(soft.context.imageSmoothingQuality, 'high');
  // ...then the soft canvas over the screen, added on.
  const draws = ctx.calls('drawImage');
  assert.equal(draws.length, 2);
  const [, image, sx, sy, sw, sh, dx, dy, dw, dh] = draws[0];
  assert.equal(image, soft);
  assert.deepEqual([sx, sy, sw, sh], [0, 0, 576, 540]);
  near(dx, -5.0262, 1e-4, 'left edge');
  near(dx + dw, 1925.0262, 1e-4, 'right edge');
  assert.deepEqual([dy, dh], [0, 1080]);
  assert.equal(draws[0].composite, 'lighter');
  assert.equal(ctx.globalCompositeOperation, 'source-over');
  assert.equal(ctx.imageSmoothingQuality, 'high');
  // The strips are put in whole on each call (opaque pixels, checked below), the soft canvas cleared.
  assert.equal(off.contextRequests.length, 1);
  assert.equal(soft.contextRequests.length, 1);
  const puts = off.context.calls('putImageData');
  assert.equal(puts.length, 2);
  assert.deepEqual(puts.map((e) => e.slice(2)), [[0, 0], [0, 0]]);
  assert.deepEqual([puts[0][1].width, puts[0][1].height], [192, 270]);
  assert.deepEqual(soft.context.calls('clearRect').map((e) => e.slice(1)), [[0, 0, 576, 540], [0, 0, 576, 540]]);
});

// The rectangles a clip was made of, up to the clip itself.
function clipRects(context) {
  const clip = context.index((e) => e[0] === 'clip');
  const begin = context.log.slice(0, clip).map((e) => e[0]).lastIndexOf('beginPath');
  return context.log.slice(begin, clip).filter((e) => e[0] === 'rect').map((e) => e.slice(1));
}

test('both stretches reach only the tiles that can carry light, and the screen gets no pixel twice', () => {
  for (const [pw, ph, t] of [[1920, 1080, 2500], [3840, 2160, 40], [1366, 768, 6100]]) {
    const root = useFakeRoot();
    const ctx = new RecordingContext(new FakeCanvas());
    const k = ph / 1080;
    const w = pw / k;
    paintAurora(ctx, w, 1080, t, k);
    const [off, soft] = root.document.created;
    // The strips: column, first row and end row of every one drawn.
    const strips = off.context.calls('fillRect').map((f) => [f[1], f[2], f[2] + f[4]]);
    const screen = clipRects(ctx);
    const covered = new Uint8Array(pw * ph);
    let area = 0;
    for (const [x, y, cw, ch] of screen) {
      assert.ok([x, y, cw, ch].every(Number.isInteger), `whole device pixels: ${[x, y, cw, ch]}`);
      for (let yy = y; yy < y + ch; yy++) {
        for (let xx = x; xx < x + cw; xx++) {
          assert.equal(covered[yy * pw + xx], 0, `device pixel ${xx}, ${yy} in two tiles`);
          covered[yy * pw + xx] = 1;
        }
      }
      area += cw * ch;
    }
    assert.ok(area < 0.45 * pw * ph, `${pw} x ${ph} at ${t}: the tiles cover ${(area / pw / ph).toFixed(3)} of the screen`);
    // Every screen pixel that a strip's smoothed stretch reaches (up to two columns and two rows
    // round it) lies in a tile.
    const step = w / 191;
    for (const [i, y0, y1] of strips) {
      const r0 = Math.max(0, y0);
      const r1 = Math.min(270, y1);
      for (const u of [i - 1.5, i + 0.5, i + 2.49]) {
        for (const v of [r0 - 1.5, (r0 + r1) / 2, r1 + 1.49]) {
          const x = Math.floor(k * (u * step - step / 2));
          const y = Math.floor(k * v * 4);
          if (x < 0 || x >= pw || y < 0 || y >= ph) continue;
          assert.equal(covered[y * pw + x], 1, `strip ${i} rows ${r0}..${r1}: screen pixel ${x}, ${y}`);
        }
      }
    }
    // The four soft pixels that the bilinear pass reads for a tile's corner pixels were drawn.
    const softRects = clipRects(soft.context);
    const inSoft = (x, y) => softRects.some(([rx, ry, rw, rh]) => x >= rx && x < rx + rw && y >= ry && y < ry + rh);
    for (const [x, y, cw, ch] of screen) {
      for (const [px, py] of [[x, y], [x + cw - 1, y + ch - 1]]) {
        const sx = Math.floor(((px + 0.5) / k + step / 2) / step * 3 - 0.5);
        const sy = Math.floor((py + 0.5) / k / 2 - 0.5);
        for (const [nx, ny] of [[sx, sy], [sx + 1, sy + 1]]) {
          if (nx >= 0 && nx < 576 && ny >= 0 && ny < 540) assert.ok(inSoft(nx, ny), `soft pixel ${nx}, ${ny}`);
        }
      }
    }
  }
});

// The canvas's ordered dither for gradients: the 8 x 8 Bayer matrix by row and column.
const BAYER = [
  [0, 48, 12, 60, 3, 51, 15, 63], [32, 16, 44, 28, 35, 19, 47, 31], [8, 56, 4, 52, 11, 59, 7, 55],
  [40, 24, 36, 20, 43, 27, 39, 23], [2, 50, 14, 62, 1, 49, 13, 61], [34, 18, 46, 30, 33, 17, 45, 29],
  [10, 58, 6, 54, 9, 57, 5, 53], [42, 26, 38, 22, 41, 25, 37, 21],
];

// The strips as the canvas fills one-pixel rectangles with three-stop gradients in "lighter"
// mode: written out from the model and the canvas's rules, independently of the page.
function expectedStrips(w, t) {
  const data = new Uint8Array(192 * 270 * 4);
  for (let i = 3; i < data.length; i += 4) data[i] = 255;
  let columns = 0;
  for (const [ribbon, rgb, mirrored] of [[GREEN, [60, 255, 170], false], [VIOLET, [150, 96, 255], false],
    [GREEN, [60, 255, 170], true], [VIOLET, [150, 96, 255], true]]) {
    for (let i = 0; i < 192; i++) {
      const c = column(ribbon, w * i / 191, t);
      const strength = mirrored ? 0.3 * c.strength : c.strength;
      if (strength < 0.002) continue;
      let top = c.centre - c.half;
      let bottom = c.centre + 0.6 * c.half;
      if (mirrored) [top, bottom] = [1512 - top, 1512 - bottom];
      const y0 = Math.floor(Math.min(top, bottom) / 4);
      const y1 = Math.ceil(Math.max(top, bottom) / 4);
      if (y0 >= 270) continue;
      columns++;
      const a8 = Math.round(Number(rgba('0,0,0', strength).slice(11, -1)) * 255); // the stop's opacity in 8 bits
      for (let y = Math.max(0, y0); y < Math.min(270, y1); y++) {
        const u = Math.min(1, Math.max(0, (y + 0.5 - top / 4) / ((bottom - top) / 4)));
        const ramp = u < 0.625 ? u / 0.625 : (1 - u) / 0.375; // the stops at 0, 0.625 and 1
        const alpha = a8 * ramp;
        const dither = BAYER[y & 7][i & 7] / 64 - 63 / 128;
        for (let n = 0; n < 3; n++) {
          const o = 4 * (192 * y + i) + n;
          const v = Math.max(0, Math.min(alpha, rgb[n] * a8 / 255 * ramp + dither));
          data[o] = Math.min(255, Math.floor(data[o] + v + 0.5));
        }
      }
    }
  }
  return { data, columns };
}

test('each column is a one-pixel strip with its gradient as the canvas fills it, reflections mirrored', () => {
  for (const [w, t] of [[1920, 2500], [1920, 40], [2560, 7000], [607.5, 100]]) {
    const root = useFakeRoot();
    paintAurora(new RecordingContext(new FakeCanvas()), w, 1080, t);
    const off = root.document.created.find((e) => e.tagName === 'CANVAS');
    const put = off.context.put;
    const { data, columns } = expectedStrips(w, t);
    assert.ok(columns < 4 * 192 && columns > 300, `some columns are dark enough to skip: ${columns}`);
    let lit = 0;
    for (let i = 0; i < data.length; i++) {
      if (put.data[i] !== data[i]) {
        const p = i >> 2;
        assert.fail(`w ${w}, t ${t}: column ${p % 192}, row ${Math.floor(p / 192)}, channel ${i & 3}: ` +
          `${put.data[i]} for ${data[i]}`);
      }
      if ((i & 3) !== 3 && data[i]) lit++;
    }
    assert.ok(lit > 10000, `${lit} lit channel values`);
  }
});

test('the moon: halo, clipped crescent and its path while low', () => {
  const ctx = new RecordingContext(new FakeCanvas());
  paintMoon(ctx, 1920, 1080, 0);
  const [, x0, y0, r0, x1, y1, r1, halo] = ctx.calls('createRadialGradient')[0];
  assert.deepEqual([x0, y0, r0, x1, y1, r1].map((v) => +v.toFixed(6)), [192, 710.64, 0, 192, 710.64, 90]);
  assert.equal(halo.stops[0][1], 'rgba(191,208,255,0.1098)');
  const log = ctx.log;
  const save = ctx.index((e) => e[0] === 'save');
  const clip = ctx.index((e) => e[0] === 'clip');
  const restore = ctx.index((e) => e[0] === 'restore');
  assert.ok(save < clip && clip < restore);
  assert.equal(log[clip][1], 'evenodd');
  const rect = log.slice(save, clip).find((e) => e[0] === 'rect');
  assert.deepEqual(rect.slice(1).map((v) => +v.toFixed(6)), [147, 665.64, 90, 90]);
  const bite = log.slice(save, clip).find((e) => e[0] === 'arc');
  assert.deepEqual(bite.slice(1, 4).map((v) => +v.toFixed(6)), [200.25, 706.89, 13.8]);
  const disc = log.slice(clip, restore).find((e) => e[0] === 'fill');
  assert.equal(disc.fillStyle, 'rgba(242,235,216,0.9020)');
  const dashes = ctx.calls('fillRect');
  assert.equal(dashes.length, 6);
  dashes.forEach((d, i) => {
    near(d[2], 801.36 + 11 * i - 0.8, 1e-9, `dash ${i} top`);
    assert.equal(d[4], 1.6);
    const width = (26 - 3 * i) * (0.8 + 0.2 * Math.sin(i));
    near(d[3], width, 1e-9, `dash ${i} width`);
    near(d[1], 192 + 4 * Math.sin(1.7 * i) - width / 2, 1e-9, `dash ${i} left`);
    assert.equal(d.fillStyle, rgba('242,235,216', 0.16 - 0.02 * i));
  });
  assert.ok(ctx.index((e) => e[0] === 'fillRect') > restore, 'the clip ends before the path on the water');

  const high = new RecordingContext(new FakeCanvas());
  paintMoon(high, 1920, 1080, 3600);
  assert.equal(high.calls('fillRect').length, 0, 'no path while the moon is high');
  const highHalo = high.calls('createRadialGradient')[0];
  near(highHalo[1], 960, 1e-9, 'high moon x');
  near(highHalo[2], 257.04, 1e-9, 'high moon y');
});

test('the shooting star is one stroke from tail to head, fading in and out', () => {
  const start = 8 + 30 * hash(1);
  const ctx = new RecordingContext(new FakeCanvas());
  paintShootingStar(ctx, 1920, 1080, start + 0.55);
  const s = shootingStar(1920, 1080, start + 0.55);
  const g = ctx.calls('createLinearGradient')[0];
  assert.deepEqual(g.slice(1, 5), [...s.slice(0, 4)]);
  assert.deepEqual(g[5].stops, [[0, 'rgba(255,255,255,0)'], [1, 'rgba(255,255,255,0.8500)']]);
  const stroke = ctx.calls('stroke');
  assert.equal(stroke.length, 1);
  assert.equal(stroke[0].strokeStyle, g[5]);
  assert.equal(ctx.lineWidth, 1.6);
  assert.equal(ctx.lineCap, 'round');
  assert.deepEqual(ctx.calls('moveTo')[0].slice(1), [s[0], s[1]]);
  assert.deepEqual(ctx.calls('lineTo')[0].slice(1), [s[2], s[3]]);

  const edge = new RecordingContext(new FakeCanvas());
  paintShootingStar(edge, 1920, 1080, start);
  assert.equal(edge.calls('createLinearGradient')[0][5].stops[1][1], 'rgba(255,255,255,0.0000)');
  const none = new RecordingContext(new FakeCanvas());
  paintShootingStar(none, 1920, 1080, start - 0.05);
  paintShootingStar(none, 1920, 1080, start + 1.15);
  assert.equal(none.log.length, 0, 'nothing outside the crossing');
});
