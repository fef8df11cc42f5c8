import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { useFakeRoot, RecordingContext, FakeCanvas } from './fakes.mjs';
import { RIBBONS, STARS, farRidgeY, fireflyAt, hasReflection, hash, moonAt, moonDash, nearRidgeY, reflectionWobble,
  ribbonColumn, ribbonPhases, shootingActive, shootingStar, starAt } from '../../page/src/model.js';
import { paint } from '../../page/src/painter.js';

// The decimal constants of the rules (0.10, 710.64, ...) are not exact in binary: a bound may be
// missed by a rounding, never by more.
const EPS = 1e-9;
const within = (v, lo, hi, what) => {
  if (!(Number.isFinite(v) && v >= lo - EPS * Math.max(1, Math.abs(lo)) && v <= hi + EPS * Math.max(1, Math.abs(hi)))) {
    assert.fail(`${what}: ${v} is not within [${lo}, ${hi}]`);
  }
};

// The moments of a crossing at which the moon's centre passes y = 432, where its path on the
// water appears and vanishes.
const PATH_EDGE = 7200 * Math.asin((710.64 - 432) / 453.6) / Math.PI;

// Seconds into the night, from a billion before to a billion after, with the edges of the
// moon's crossing: its start and end, its top, and where its path shows.
const seconds = fc.oneof(
  { weight: 4, arbitrary: fc.double({ min: -1e9, max: 1e9, noNaN: true }) },
  { weight: 1, arbitrary: fc.integer({ min: -1e9, max: 1e9 }) },
  { weight: 1, arbitrary: fc.tuple(fc.integer({ min: -138888, max: 138888 }), fc.constantFrom(0, 1800, 3600, 5400),
    fc.double({ min: -1e-6, max: 1e-6, noNaN: true })).map(([n, at, d]) => 7200 * n + at + d) },
  { weight: 1, arbitrary: fc.tuple(fc.integer({ min: -138888, max: 138888 }), fc.constantFrom(PATH_EDGE, 7200 - PATH_EDGE),
    fc.double({ min: -10, max: 10, noNaN: true })).map(([n, at, d]) => 7200 * n + at + d) },
  { weight: 1, arbitrary: fc.constantFrom(0, -0, 1e9, -1e9, 7200, -7200, 3600, 55, -55, 999999999.5) },
);
// A surface of any size from 1 by 1 up gives the reference width.
const surface = fc.record({ pw: fc.integer({ min: 1, max: 16384 }), ph: fc.integer({ min: 1, max: 16384 }) });
const widthOf = ({ pw, ph }) => pw / (ph / 1080);

test('stars stay in the sky, drift round the width and twinkle within their opacity', () => {
  holds(fc.property(seconds, surface, (t, size) => {
    const w = widthOf(size);
    for (const [i, star] of STARS.entries()) {
      const at = starAt(star, w, t);
      if (!(at.x >= 0 && at.x < w)) assert.fail(`star ${i}: x ${at.x} is not within [0, ${w})`);
      if (!(at.y >= 0 && at.y < 0.97 * 756)) assert.fail(`star ${i}: y ${at.y} is not within [0, ${0.97 * 756})`);
      within(at.opacity, 0.30 * star.alpha, star.alpha, `star ${i} opacity`);
      within(at.opacity, 0.22 * 0.30, 0.82, `star ${i} opacity`);
      // The reflection shows only where its mirrored height lands on the screen.
      assert.equal(hasReflection(at.y), 1512 - at.y < 1080, `star ${i} reflection`);
      within(reflectionWobble(star, t), -1.5, 1.5, `star ${i} wobble`);
    }
  }));
});

test('the moon keeps to its arc, and its path on the water shows only while it is low', () => {
  holds(fc.property(seconds, surface, (t, size) => {
    const w = widthOf(size);
    const moon = moonAt(w, t);
    within(moon.x, 0.10 * w, 0.90 * w, 'moon x');
    within(moon.y, 257.04, 710.64, 'moon y');
    // One crossing every two hours.
    if (Math.abs(t) <= 1e9 - 7200) {
      const later = moonAt(w, t + 7200);
      const u = (t / 7200) % 1;
      // Right at the end of a crossing the next may already have begun: skip that instant.
      if (Math.abs(u) > 1e-6 && Math.abs(u) < 1 - 1e-6) {
        within(later.x - moon.x, -1e-6 * w, 1e-6 * w, 'moon x two hours later');
        within(later.y - moon.y, -1e-4, 1e-4, 'moon y two hours later');
      }
    }
    const m = 1512 - moon.y;
    for (let i = 0; i < 6; i++) {
      const dash = moonDash(moon, t, i);
      assert.equal(dash !== null, m < 1080, `dash ${i} shows exactly while the mirrored moon is on the screen`);
      if (!dash) continue;
      within(dash.y, m + 11 * i, m + 11 * i, `dash ${i} height`);
      within(dash.x, moon.x - 4, moon.x + 4, `dash ${i} x`);
      within(dash.width, 0.6 * (26 - 3 * i), 26 - 3 * i, `dash ${i} width`);
      within(dash.opacity, 0.16 - 0.02 * i, 0.16 - 0.02 * i, `dash ${i} opacity`);
    }
  }));
});

// Where cycle n's crossing starts, written from the rule: 8 to 38 s into the 55 s cycle.
const startInCycle = (n) => 8 + 30 * hash(3 * n + 1);
const crossingStart = (n) => 55 * n + startInCycle(n);

test('a shooting star crosses once a cycle, inside its window, along its line', () => {
  // Round every cycle's crossing and its margins, and anywhere at all.
  const edge = fc.tuple(fc.constantFrom(-0.1, 0, 1.1, 1.2), fc.double({ min: -0.02, max: 0.02, noNaN: true })).map(([e, d]) => e + d);
  const nearCrossing = fc.tuple(fc.integer({ min: -18181818, max: 18181818 }),
    fc.oneof(fc.double({ min: -0.3, max: 1.4, noNaN: true }), edge)).map(([n, d]) => crossingStart(n) + d);
  holds(fc.property(fc.oneof(seconds, nearCrossing), surface, (t, size) => {
    const w = widthOf(size);
    // The cycle's local time against its crossing's start, compared as the rule states it.
    const cycle = Math.floor(t / 55);
    const local = t - 55 * cycle;
    const start = startInCycle(cycle);
    const star = shootingStar(w, 1080, t);
    // Drawn from the start to 1.1 s on; the runner's window adds 0.1 s on either side.
    const what = `${local - start} s after the start`;
    assert.equal(shootingActive(t), start - 0.1 < local && local < start + 1.2, `active ${what}`);
    assert.equal(star !== null, start <= local && local <= start + 1.1, `a star ${what}`);
    if (!star) return;
    const [tx, ty, hx, hy, fade] = star;
    within(fade, 0, 1, 'fade');
    // The tail runs 0.35 x 260 behind the head along D = (-0.87, 0.49).
    within(hx - tx, -0.87 * 91, -0.87 * 91, 'tail behind the head, x');
    within(hy - ty, 0.49 * 91, 0.49 * 91, 'tail behind the head, y');
    // The head has run at most 416 along D from its first point, which lies in
    // [0.25 w, 0.90 w] x [45.36, 272.16].
    within(hx, 0.25 * w - 0.87 * 416, 0.90 * w, 'head x');
    within(hy, 45.36, 272.16 + 0.49 * 416, 'head y');
  }), { runs: 200 });
});

test('fireflies hover above the horizon, the aurora keeps to its band, the ridges below 59 % of the height', () => {
  const x = fc.double({ min: -1e7, max: 1e7, noNaN: true });
  holds(fc.property(seconds, surface, x, fc.nat(1e6), (t, size, at, sample) => {
    const w = widthOf(size);
    for (let i = 0; i < 16; i++) {
      const fly = fireflyAt(i, w, t);
      within(fly.x, 0.06 * w - 46, 0.94 * w + 46, `firefly ${i} x`);
      within(fly.y, 756 - 97.2 - 24, 756 - 21.6 + 24, `firefly ${i} y`);
      within(fly.pulse, 0, 1, `firefly ${i} pulse`);
    }
    for (const ribbon of RIBBONS) {
      const col = ribbonColumn(ribbon, ribbonPhases(ribbon, t), at);
      within(col.centre, ribbon.baseY - 46, ribbon.baseY + 46, 'ribbon centre');
      within(col.half, 0.2 * ribbon.thickness, ribbon.thickness, 'ribbon half thickness');
      within(col.strength, 0, ribbon.peak, 'ribbon strength');
    }
    within(farRidgeY(at), 756 - 118.8, 756, 'far ridge');
    within(nearRidgeY(sample), 756 - 48.6 - 45.5, 756 - 19.44, 'near ridge');
  }));
});

// The opacity of a CSS colour text, or null when it is none.
function opacityOf(colour) {
  const m = /^rgba\(\d+,\d+,\d+,([^)]*)\)$/.exec(colour);
  return m ? Number(m[1]) : null;
}

function checkColour(colour, where) {
  if (typeof colour !== 'string' || colour.startsWith('#') || /^rgb\(\d+,\d+,\d+\)$/.test(colour)) return;
  const a = opacityOf(colour);
  if (a === null) assert.fail(`${where}: ${colour} is no rgba colour`);
  within(a, 0, 1, `${where}: the opacity of ${colour}`);
}

// Every number a recorded call carried is finite, every colour it drew with has an opacity.
function checkLog(log, where) {
  for (const entry of log) {
    if (entry[0] === 'set' && /Style$/.test(entry[1])) checkColour(entry[2], `${where} ${entry[1]}`);
    if (entry[0] === 'set' && entry[1] === 'globalAlpha') within(entry[2], 0, 1, `${where} globalAlpha`);
    for (const v of entry.slice(1)) {
      if (typeof v === 'number' && !Number.isFinite(v)) assert.fail(`${where}: ${entry[0]}(${entry.slice(1)}) carries ${v}`);
      if (v && v.stops) v.stops.forEach(([p, c]) => { within(p, 0, 1, `${where} stop`); checkColour(c, `${where} stop`); });
      if (v && v.args) v.args.forEach((n) => { if (!Number.isFinite(n)) assert.fail(`${where}: a gradient at ${v.args}`); });
      if (v && v.ops) v.ops.forEach((op) => op.slice(1).forEach((n) => { if (!Number.isFinite(n)) assert.fail(`${where}: a path through ${op}`); }));
    }
  }
}

test('the canvas painter draws only finite places and opacities, at any time and size', () => {
  // Wide and tall surfaces up to 8 to 1 (a ridge outline has a sample every 8 reference pixels).
  const paintSurface = fc.record({ ph: fc.integer({ min: 1, max: 4320 }), aspect: fc.double({ min: 0.125, max: 8, noNaN: true }) })
    .map(({ ph, aspect }) => ({ pw: Math.max(1, Math.round(ph * aspect)), ph }));
  holds(fc.property(seconds, paintSurface, (t, { pw, ph }) => {
    const root = useFakeRoot();
    const ctx = new RecordingContext(new FakeCanvas());
    const scene = {};
    paint(ctx, pw, ph, t, scene);
    checkLog(ctx.log, 'screen');
    // The painter's own canvases: the backdrop, the layer of the slow parts, the aurora's.
    const canvases = root.document.created.filter((e) => e.tagName === 'CANVAS' && e.context);
    assert.ok(canvases.length >= 3);
    for (const c of canvases) checkLog(c.context.log, `${c.width} x ${c.height} canvas`);
    // Each star in the layer, or (a bright one clear of everything) on the screen.
    const arcs = ctx.calls('arc').length + scene.layer.canvas.context.calls('arc').length;
    assert.ok(arcs >= 280, 'every star drawn');
  }), { runs: 60 });
});
