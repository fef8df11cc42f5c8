// The shipped painter, which redraws its slow parts a slice a frame, against the whole picture of
// every frame, both drawn by the shipped page on canvases of their own (the whole picture is the
// painter's first frame on a fresh cache, which painter-match holds within one code of the
// reference painter): its first frame is the whole picture; after a stretch of night each pixel
// lies within what the whole picture shows over the last few frames (a slice of it is that old at
// most), every block of the screen keeps its light, and no pixel is lit where the whole picture
// leaves true black.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openNight } from './helpers.mjs';
import { SLICES } from '../../page/src/painter.js';

let browser;
let page;

// Runs in the page. `frames` of the painter at `rate` frames a second, the last at t, on one
// canvas; the whole picture at t and at the frames before it that a slice may still show (`recent`
// of them).
const MEASURE = `window.slicesAgainstWhole = ({ pw, ph, t, frames, rate, recent, gapAt }) => {
  const paint = window.OrvessaNight.paint;
  const whole = (ctx, pw, ph, t) => paint(ctx, pw, ph, t, {});
  const make = () => {
    const c = document.createElement('canvas');
    c.width = pw;
    c.height = ph;
    return c.getContext('2d', { alpha: false });
  };
  const pixels = (ctx) => ctx.getImageData(0, 0, pw, ph).data;
  const sliced = make();
  const scene = {};
  let first = null;
  for (let n = frames - 1; n >= 0; n--) {
    const at = t - n / rate - (gapAt !== undefined && n >= gapAt ? 60 : 0);
    paint(sliced, pw, ph, at, scene);
    if (first === null) {
      const full = make();
      whole(full, pw, ph, at, {});
      const a = pixels(sliced);
      const b = pixels(full);
      first = 0;
      for (let i = 0; i < a.length; i++) first = Math.max(first, Math.abs(a[i] - b[i]));
    }
  }
  const shown = pixels(sliced);
  const fulls = [];
  for (let n = 0; n < recent; n++) {
    const full = make();
    whole(full, pw, ph, t - n / rate, {});
    fulls.push(pixels(full));
  }
  const now = fulls[0];
  // Each channel within [lowest - 2, highest + 2] of the whole picture's recent frames.
  let outside = 0;
  let worst = 0;
  let worstAt = null;
  let lit = 0;
  for (let i = 0; i < shown.length; i++) {
    if ((i & 3) === 3) continue;
    let lo = 255;
    let hi = 0;
    for (const f of fulls) {
      lo = Math.min(lo, f[i]);
      hi = Math.max(hi, f[i]);
    }
    const off = Math.max(lo - 2 - shown[i], shown[i] - hi - 2, 0);
    if (off > 0) outside++;
    if (off > worst) {
      worst = off;
      worstAt = [(i >> 2) % pw, Math.floor((i >> 2) / pw)];
    }
    if (now[i]) lit++;
  }
  // True black in every recent full frame, over the pixel and its eight neighbours: black here too.
  const black = (f, x, y) => {
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        const o = ((y + dy) * pw + x + dx) * 4;
        if (f[o] | f[o + 1] | f[o + 2]) return false;
      }
    }
    return true;
  };
  let blackLit = 0;
  let blackPixels = 0;
  for (let y = 1; y < ph - 1; y++) {
    for (let x = 1; x < pw - 1; x++) {
      if (!fulls.every((f) => black(f, x, y))) continue;
      blackPixels++;
      const o = (y * pw + x) * 4;
      if (shown[o] | shown[o + 1] | shown[o + 2]) blackLit++;
    }
  }
  // 16 x 16 blocks: the mean of each channel within half a code of the range of the whole picture's
  // recent frames' means.
  let block = 0;
  let blockAt = null;
  const B = 16;
  const sums = new Float64Array(3 * (fulls.length + 1));
  for (let by = 0; by < ph; by += B) {
    for (let bx = 0; bx < pw; bx += B) {
      sums.fill(0);
      let n = 0;
      for (let y = by; y < Math.min(ph, by + B); y++) {
        for (let x = bx; x < Math.min(pw, bx + B); x++) {
          const o = (y * pw + x) * 4;
          for (let c = 0; c < 3; c++) {
            sums[c] += shown[o + c];
            for (let f = 0; f < fulls.length; f++) sums[3 * (f + 1) + c] += fulls[f][o + c];
          }
          n++;
        }
      }
      for (let c = 0; c < 3; c++) {
        let lo = Infinity;
        let hi = -Infinity;
        for (let f = 0; f < fulls.length; f++) {
          lo = Math.min(lo, sums[3 * (f + 1) + c] / n);
          hi = Math.max(hi, sums[3 * (f + 1) + c] / n);
        }
        const mean = sums[c] / n;
        const d = Math.max(lo - mean, mean - hi, 0);
        if (d > block) {
          block = d;
          blockAt = [bx, by];
        }
      }
    }
  }
  return { first, outside, worst, worstAt, lit, blackLit, blackPixels, block, blockAt };
};`;

before(async () => {
  browser = await launchChromium({ viewport: { width: 1920, height: 1080 } });
  page = await openNight(browser.context, '?renderer=2d&t=0');
  await page.addScriptTag({ content: MEASURE });
});

after(async () => {
  await browser?.close();
});

// A stretch of night long enough for every firefly and the moon's path to move well off where
// they were, and for the slices to go round many times.
const CASES = [
  ['1920 x 1080, the moon low, its path on the water, fireflies', 1920, 1080, 2, 60, 30],
  ['1920 x 1080, the moon high', 1920, 1080, 3600, 60, 30],
  ['1920 x 1080, a shooting star crossing (every refresh at 60 Hz)', 1920, 1080, 36.5, 40, 60],
  ['1920 x 1080, the moon setting on the right', 1920, 1080, 7150, 60, 30],
  ['3840 x 2160, the moon mid-sky', 3840, 2160, 1800, 30, 30],
  ['2560 x 1080', 2560, 1080, 4000, 45, 30],
  ['1366 x 768', 1366, 768, 7000, 45, 30],
  ['1080 x 1920, portrait', 1080, 1920, 100, 45, 30],
];

test('the painter shows the whole night: its first frame the whole picture, later ones within the last frames\' light', async () => {
  const recent = SLICES; // a slice is redrawn every SLICES frames
  for (const [what, pw, ph, t, frames, rate] of CASES) {
    const r = await page.evaluate((a) => window.slicesAgainstWhole(a), { pw, ph, t, frames, rate, recent });
    console.log(`${what}: ${JSON.stringify(r)}`);
    assert.ok(r.lit > pw * ph * 0.05, `${what}: the full frame carries light (${r.lit})`);
    assert.ok(r.first <= 1, `${what}: the first frame differs from the whole picture's by ${r.first}`);
    // A star cut by a slice's edge may take a few codes more or less in its edge pixels.
    assert.ok(r.outside <= 60 && r.worst <= 12, `${what}: ${r.outside} channel values outside the whole picture's` +
      ` recent frames, by up to ${r.worst} at ${r.worstAt}`);
    assert.ok(r.blackPixels > pw * ph * 0.3, `${what}: the night is mostly black (${r.blackPixels})`);
    assert.equal(r.blackLit, 0, `${what}: ${r.blackLit} pixels lit where the whole picture leaves true black`);
    assert.ok(r.block <= 0.5, `${what}: a 16 x 16 block ${r.block.toFixed(2)} codes off the whole picture's` +
      ` recent frames at ${r.blockAt}`);
  }
  assert.deepEqual(page.errors, []);
});

test('after a gap in the night the painter draws the whole frame anew', async () => {
  // Frames a minute apart: everything has moved, and the first frame after the gap is whole.
  const r = await page.evaluate((a) => window.slicesAgainstWhole(a), { pw: 1920, ph: 1080, t: 1000, frames: 10,
    rate: 30, recent: 1, gapAt: 1 });
  assert.ok(r.first <= 1 && r.outside === 0, `${r.outside} channel values off the full frame, by up to ${r.worst} at ${r.worstAt}`);
  assert.equal(r.blackLit, 0);
});
