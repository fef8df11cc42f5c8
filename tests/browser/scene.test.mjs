// The shipped document in headless Chromium: what the night shows at known moments.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openNight, readFrame, sum } from './helpers.mjs';
import * as model from '../../page/src/model.js';

const W = 1920;
let browser;
const frames = {};

before(async () => {
  browser = await launchChromium({ viewport: { width: 1920, height: 1080 } });
  for (const t of [0, 30, 36.2, 3600]) {
    const page = await openNight(browser.context, `?renderer=2d&t=${t}`); // the canvas painter's pixels
    frames[t] = await readFrame(page);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

after(async () => {
  await browser?.close();
});

test('a 1920 by 1080 canvas, black sky above the aurora with stars in it', () => {
  const f = frames[3600];
  assert.deepEqual([f.width, f.height], [1920, 1080]);
  let black = 0;
  let lit = 0;
  for (let y = 0; y < 120; y++) {
    for (let x = 0; x < W; x++) {
      const s = sum(f.px(x, y));
      if (s === 0) black++;
      if (s > 90) lit++;
    }
  }
  assert.ok(black / (120 * W) > 0.97, `${black} of ${120 * W} sky pixels are pure black`);
  assert.ok(lit > 20, `${lit} star pixels in the top band`);
});

// The highest the ridges reach near x (both outlines, the pines included).
function skyline(x) {
  const i = Math.floor(x / 8);
  let top = Infinity;
  for (let j = i - 1; j <= i + 2; j++) top = Math.min(top, model.farRidgeY(8 * j), model.nearRidgeY(j));
  return top;
}

// A column where both ridges stay low, so the glow shows well above them.
function openColumn() {
  let best = null;
  for (let x = 80; x < W - 80; x += 8) {
    let top = Infinity;
    for (let d = -24; d <= 24; d += 8) {
      top = Math.min(top, model.farRidgeY(x + d), model.nearRidgeY((x + d) / 8));
    }
    if (!best || top > best.top) best = { x, top };
  }
  return best;
}

function rowMedian(f, x0, x1, y) {
  const values = [];
  for (let x = x0; x <= x1; x++) values.push(f.px(x, y)[2]);
  values.sort((a, b) => a - b);
  return values[values.length >> 1];
}

test('the horizon glow is brightest at the horizon and fades upwards', () => {
  const f = frames[3600];
  const { x, top } = openColumn();
  assert.ok(top > 700, `open column at ${x} reaches down to ${top}`);
  const ys = [Math.floor(top) - 8, 660, 620, 580, 545];
  const blues = ys.map((y) => rowMedian(f, x - 10, x + 10, y));
  for (let i = 1; i < blues.length; i++) assert.ok(blues[i] < blues[i - 1], `blue ${blues} at heights ${ys}`);
  assert.ok(blues[0] >= 15, `glow near the horizon: ${blues[0]}`);
  const glow = f.px(x, ys[0]);
  assert.ok(glow[2] > glow[0], `the glow is blue: ${glow}`);
  // In the lake the glow fades downwards and is gone below 928.8.
  const lake = [770, 850, 920].map((y) => rowMedian(f, 900, 1000, y));
  assert.ok(lake[0] > lake[1] && lake[1] > lake[2], `lake glow ${lake}`);
  assert.equal(rowMedian(f, 0, W - 1, 1000), 0);
});

test('the ridges stand black in front of the glow', () => {
  const f = frames[3600];
  // Far ridge: a column where it rises high above the near ridge.
  let x = 0;
  for (let c = 40; c < W - 40; c += 8) {
    if (model.farRidgeY(c) < model.farRidgeY(x || 40) && model.nearRidgeY(c / 8) - model.farRidgeY(c) > 40) x = c;
  }
  const farY = model.farRidgeY(x);
  const inside = [-4, 0, 4].map((dx) => f.px(x + dx, farY + 12));
  for (const p of inside) assert.deepEqual(p, [4, 6, 10], `far ridge colour at ${x}, ${farY + 12}`);
  const above = f.px(x, farY - 6);
  assert.ok(sum(above) > sum([4, 6, 10]), `glow ${above} above the far ridge`);
  // Near ridge: pure black along its foot.
  let black = 0;
  for (let c = 0; c < W; c++) if (sum(f.px(c, 752)) === 0) black++;
  assert.ok(black > W * 0.97, `${black} of ${W} pixels black along the near ridge's foot`);
});

test('stars and their reflections in the lake', () => {
  const f = frames[3600];
  const t = 3600;
  const moon = model.moonAt(W, t);
  const candidates = model.STARS.map((s) => ({ s, at: model.starAt(s, W, t) }))
    .filter(({ s, at }) => model.hasReflection(at.y) && s.radius >= 1 && at.x > 20 && at.x < W - 20 &&
      Math.hypot(at.x - moon.x, at.y - moon.y) > 120 && at.y < skyline(at.x) - 10)
    .sort((a, b) => b.at.opacity - a.at.opacity)
    .slice(0, 5);
  assert.ok(candidates.length >= 3, 'bright low stars to look at');
  for (const { s, at } of candidates) {
    const star = f.brightest(at.x, at.y, 1);
    const beside = f.brightest(at.x, at.y - 8, 1);
    assert.ok(sum(star) - sum(beside) > 120, `star at ${at.x.toFixed(1)}, ${at.y.toFixed(1)}: ${star} vs ${beside}`);
    const rx = at.x + model.reflectionWobble(s, t);
    const ry = 1512 - at.y;
    const refl = f.brightest(rx, ry, 1);
    const around = f.brightest(rx, ry + 7, 1);
    assert.ok(sum(refl) - sum(around) > 20, `reflection at ${rx.toFixed(1)}, ${ry.toFixed(1)}: ${refl} vs ${around}`);
    assert.ok(sum(refl) < sum(star), 'the reflection is fainter than its star');
  }
});

test('the moon stands high at t = 3600 with no path on the water', () => {
  const f = frames[3600];
  const lit = f.px(960 - 9, 257.04 + 5);
  assert.ok(lit.every((c) => c > 150), `crescent ${lit}`);
  const bite = f.px(960 + 5, 257.04 - 5);
  assert.ok(sum(bite) < 200, `bitten out ${bite}`);
  const halo = f.px(960, 257.04 - 45);
  const far = f.px(960, 257.04 - 120);
  assert.ok(sum(halo) > sum(far), `halo ${halo} round the moon, ${far} beyond it`);
  let brightest = 0;
  for (let y = 790; y < 1080; y++) for (let x = 920; x <= 1000; x++) brightest = Math.max(brightest, f.px(x, y)[0]);
  assert.ok(brightest < 60, `no moon path on the water (brightest red ${brightest})`);
});

test('at t = 0 the moon sets behind the ridge, its path shimmering on the water', () => {
  const f = frames[0];
  const moon = model.moonAt(W, 0);
  assert.ok(Math.abs(moon.x - 192) < 1e-9 && Math.abs(moon.y - 710.64) < 1e-9);
  // The ridge is higher than the moon here: the disc is hidden behind it.
  assert.ok(model.farRidgeY(moon.x) < moon.y - 20);
  assert.deepEqual(f.px(moon.x - 9, moon.y + 5), [4, 6, 10]);
  for (let i = 0; i < 6; i++) {
    const d = model.moonDash(moon, 0, i);
    const on = f.px(d.x, d.y);
    const off = f.px(d.x, d.y - 4);
    assert.ok(sum(on) - sum(off) > 25 - 3 * i, `dash ${i} at ${d.x.toFixed(1)}, ${d.y.toFixed(2)}: ${on} vs ${off}`);
    const beyond = f.px(d.x + d.width / 2 + 3, d.y);
    assert.ok(sum(beyond) < sum(on), `dash ${i} ends`);
  }
});

test('a shooting star mid-crossing in cycle 0', () => {
  const s = model.shootingStar(W, 1080, 36.2);
  assert.ok(s && s[4] > 0.99);
  const f = frames[36.2];
  const at = (q) => [s[0] + (s[2] - s[0]) * q, s[1] + (s[3] - s[1]) * q];
  const head = f.brightest(...at(0.92), 1);
  assert.ok(head.every((c) => c > 110) && Math.max(...head) - Math.min(...head) < 30, `white head ${head}`);
  const tail = f.brightest(...at(0.1), 1);
  assert.ok(sum(tail) < sum(head) / 3, `fading tail ${tail}`);
  const before = frames[30].brightest(...at(0.92), 1);
  assert.ok(sum(before) < 150, `nothing there before the crossing: ${before}`);
});

test('the aurora colours the sky green at its seam', () => {
  const f = frames[3600];
  const ribbon = model.RIBBONS[0];
  const phases = model.ribbonPhases(ribbon, 3600);
  let best = null;
  for (let x = 40; x < W - 40; x += 4) {
    const c = model.ribbonColumn(ribbon, phases, x);
    if (!best || c.strength > best.strength) best = { x, ...c };
  }
  const seam = [0, 1, 2].map(() => 0);
  let n = 0;
  for (let dy = -3; dy <= 3; dy++) {
    for (let dx = -3; dx <= 3; dx++) {
      const p = f.px(best.x + dx, best.centre + dy);
      seam[0] += p[0];
      seam[1] += p[1];
      seam[2] += p[2];
      n++;
    }
  }
  const [r, g, b] = seam.map((v) => v / n);
  assert.ok(g > 25 && g > r + 15 && g > b, `seam colour ${r}, ${g}, ${b}`);
  const clear = f.px(best.x, best.centre - best.half - 30);
  assert.ok(clear[1] < g / 3, `clear sky above the ribbon: ${clear}`);
});

test('the night keeps moving', async () => {
  const page = await openNight(browser.context, '?renderer=2d&t=100', { oneFrame: false });
  await page.waitForTimeout(100);
  const a = await readFrame(page);
  await page.waitForTimeout(400);
  const b = await readFrame(page);
  let changed = 0;
  for (let i = 0; i < a.data.length; i += 4) if (a.data[i] !== b.data[i]) changed++;
  assert.ok(changed > 100, `${changed} pixels changed in 0.4 s`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
