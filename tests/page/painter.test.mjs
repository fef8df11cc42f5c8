import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, RecordingContext, FakeCanvas } from './fakes.mjs';
import { STARS, TAU, fireflyAt, hasReflection, hash, moonAt, starAt } from '../../page/src/model.js';
import { SLICES, BRIGHT, paint, paintFireflies, paintStars } from '../../page/src/painter.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

function paintOnce(pw, ph, t, scene = {}) {
  const root = useFakeRoot();
  const ctx = new RecordingContext(new FakeCanvas());
  paint(ctx, pw, ph, t, scene);
  return { root, ctx, scene };
}

// The drawing calls with the reference-space numbers they carry (gradients by their stops), after
// the first copy (of the backdrop into the layer, of the layer onto the canvas) and without the
// clips, which are laid out in device pixels.
function calls(ctx) {
  const copied = ctx.index((e) => e[0] === 'drawImage');
  return ctx.log.slice(copied + 1).filter((e) => !['setTransform', 'rect', 'clip'].includes(e[0]))
    .map((e) => JSON.stringify(e.map((v) => v && v.stops ? v.stops : v && v.ops ? v.ops.length : v &&
      v.tagName ? v.tagName : v)) + String(e.fillStyle && e.fillStyle.stops ? 'g' : e.fillStyle));
}

// The whole first frame: the slow parts drawn into the layer, the fast ones on the canvas.
function picture(ctx, scene) {
  return [...calls(scene.layer.canvas.context), ...calls(ctx)];
}

test('paint works in a reference space 1080 tall, whatever the device size', () => {
  const hd = paintOnce(1920, 1080, 1234.5);
  const uhd = paintOnce(3840, 2160, 1234.5);
  assert.deepEqual(hd.ctx.calls('setTransform')[0].slice(1), [1, 0, 0, 1, 0, 0]);
  assert.deepEqual(uhd.ctx.calls('setTransform')[0].slice(1), [2, 0, 0, 2, 0, 0]);
  assert.deepEqual([...uhd.scene.size], [1920, 1080]);
  assert.deepEqual(picture(uhd.ctx, uhd.scene), picture(hd.ctx, hd.scene), 'the same picture, only finer');

  const wide = paintOnce(2560, 1080, 10);
  assert.deepEqual([...wide.scene.size], [2560, 1080]);
  const portrait = paintOnce(1080, 1920, 10);
  assert.deepEqual([...portrait.scene.size], [607.5, 1080]);
  near(portrait.ctx.calls('setTransform')[0][1], 1920 / 1080, 1e-12, 'portrait k');
  const starsAt2560 = wide.scene.layer.canvas.context.calls('arc').filter((a) => a[3] < 2 && a[1] > 1920);
  assert.ok(starsAt2560.length > 20, 'the same stars spread wider');
});

test('paint lays the scene down back to front: the slow parts in the layer, the fast ones over its copy', () => {
  const w = 1920;
  const { ctx, scene } = paintOnce(w, 1080, 36.2); // mid-crossing of cycle 0's shooting star
  const layer = scene.layer;
  const c = layer.canvas.context;
  assert.deepEqual([layer.canvas.width, layer.canvas.height], [w, 1080]);
  assert.deepEqual(layer.canvas.contextRequests[0], ['2d', { alpha: false }]);
  const log = c.log;
  const at = (pred, from = 0) => {
    const i = c.index(pred, from);
    assert.ok(i >= 0, 'missing step');
    return i;
  };
  // Black above and below the backdrop's band, then the band copied in at its own rows.
  const band = scene.backdrop;
  assert.deepEqual([band.top, band.top + band.height], [384, 930]);
  const above = at((e) => e[0] === 'fillRect' && e.fillStyle === '#000');
  assert.deepEqual(log[above].slice(1), [0, 0, w, 384]);
  assert.deepEqual(log[above + 1].slice(1), [0, 930, w, 150]);
  assert.equal(log[above].composite, 'source-over');
  const copy = at((e) => e[0] === 'drawImage', above);
  assert.deepEqual(log[copy].slice(1), [band.canvas, 0, 384]);
  assert.equal(log[copy].composite, 'source-over');
  // The band holds the frame's first three steps, drawn in the band's own rows.
  const b = band.canvas.context;
  assert.deepEqual(band.canvas.contextRequests[0], ['2d', { alpha: false }]);
  assert.deepEqual(b.calls('setTransform')[0].slice(1), [1, 0, 0, 1, 0, -384]);
  const [black, glow, lake] = b.calls('fillRect');
  assert.deepEqual(black.slice(1), [0, 0, w + 1, 1081]);
  assert.equal(black.fillStyle, '#000');
  near(glow[2], 388.8, 1e-9, 'glow top');
  near(glow[4], 367.2, 1e-9, 'glow height');
  assert.equal(glow[3], w);
  assert.equal(glow.fillStyle, scene.glow);
  assert.equal(lake[2], 756);
  near(lake[4], 172.8, 1e-9, 'lake glow height');
  assert.equal(lake.fillStyle, scene.lakeGlow);
  const aurora = at((e) => e[0] === 'drawImage', copy + 1);
  assert.equal(log[aurora].composite, 'lighter');
  const firstStar = at((e) => e[0] === 'arc', aurora);
  const halo = at((e) => e[0] === 'createRadialGradient', firstStar);
  const starArcs = log.slice(firstStar, halo).filter((e) => e[0] === 'arc');
  const reflections = STARS.filter((s) => hasReflection(starAt(s, w, 36.2).y)).length;
  assert.ok(starArcs.every((e, i) => i === 0 || e.composite === 'source-over'));
  const farFill = at((e) => e[0] === 'fill' && e.fillStyle === '#04060a', halo);
  const nearFill = at((e) => e[0] === 'fill' && e.fillStyle === '#000' && e[1] && e[1].ops, farFill);
  assert.equal(log[farFill][1], scene.farRidge);
  assert.equal(log[nearFill][1], scene.nearRidge);
  assert.equal(c.calls('stroke').length, 0, 'no shooting star in the layer');

  // The canvas: the layer copied whole, then the shooting star and, last, the fireflies.
  const shown = ctx.log;
  const whole = ctx.index((e) => e[0] === 'drawImage');
  assert.deepEqual(shown[whole].slice(1), [layer.canvas, 0, 0]);
  assert.equal(shown[whole].composite, 'source-over');
  const streak = ctx.index((e) => e[0] === 'stroke', whole);
  assert.ok(streak > whole, 'the shooting star over the layer');
  // The bright stars clear of the moon and the ridges over the layer, before the shooting star;
  // every other star in the layer.
  const bright = shown.slice(whole, streak).filter((e) => e[0] === 'arc');
  const places = [...BRIGHT].map((i) => starAt(STARS[i], w, 36.2));
  assert.ok(bright.length > 20, `${bright.length} bright stars drawn every frame`);
  assert.ok(bright.every((e) => places.some((p) => p.x === e[1] && p.y === e[2])));
  assert.equal(starArcs.length + bright.length, 280 + reflections);
  const after = shown.slice(streak + 1).filter((e) => e[0] === 'arc');
  const lit = [...Array(16).keys()].filter((i) => fireflyAt(i, w, 36.2).pulse >= 0.02).length;
  assert.equal(after.length, 2 * lit);
  assert.equal(ctx.globalCompositeOperation, 'source-over');
  assert.equal(ctx.imageSmoothingEnabled, true);
  assert.equal(ctx.imageSmoothingQuality, 'high');
});

test('the glow gradients run from the horizon with the fade of their colours', () => {
  const { scene } = paintOnce(1920, 1080, 0);
  assert.deepEqual(scene.glow.args.map((v) => +v.toFixed(9)), [0, 756, 0, 388.8]);
  assert.deepEqual(scene.lakeGlow.args.map((v) => +v.toFixed(9)), [0, 756, 0, 928.8]);
  assert.equal(scene.glow.stops.length, 9);
  assert.equal(scene.glow.stops[0][1], 'rgba(58,92,138,0.1804)');
  assert.equal(scene.lakeGlow.stops[0][1], 'rgba(42,68,104,0.1098)');
  assert.equal(scene.lakeGlow.stops[8][1], 'rgba(0,0,0,0.0000)');
});

test('the scene cache is built once per reference size and rebuilt when the width changes', () => {
  const ctx = new RecordingContext(new FakeCanvas());
  const scene = {};
  paint(ctx, 1920, 1080, 0, scene);
  const far = scene.farRidge;
  const glow = scene.glow;
  const band = scene.backdrop;
  paint(ctx, 1920, 1080, 5, scene);
  assert.equal(scene.farRidge, far, 'reused without rebuilding');
  assert.equal(scene.glow, glow);
  assert.equal(scene.backdrop, band);
  paint(ctx, 3840, 2160, 6, scene);
  assert.equal(scene.farRidge, far, 'same reference size at 4K');
  assert.notEqual(scene.backdrop, band, 'the backdrop is in device pixels: a new one at 4K');
  assert.deepEqual([scene.backdrop.canvas.width, scene.backdrop.top, scene.backdrop.height], [3840, 776, 1859 - 776]);
  paint(ctx, 2000, 1080, 7, scene);
  assert.notEqual(scene.farRidge, far, 'a new width rebuilds');
  assert.deepEqual([...scene.size], [2000, 1080]);
  const stale = { size: [1000, 1080] };
  paint(ctx, 1920, 1080, 0, stale);
  assert.deepEqual([...stale.size], [1920, 1080]);
  assert.ok(stale.farRidge && stale.nearRidge && stale.lakeGlow);
});

test('stars are drawn once at their wrapped place, reflections beside them at a fifth of the light', () => {
  const ctx = new RecordingContext(new FakeCanvas());
  const w = 1920;
  const t = 4321.25;
  paintStars(ctx, w, 1080, t);
  const arcs = ctx.calls('arc');
  let n = 0;
  for (const star of STARS) {
    const at = starAt(star, w, t);
    const a = arcs[n++];
    assert.deepEqual(a.slice(1), [at.x, at.y, star.radius, 0, TAU]);
    // The colour once, its opacity as rgba() would write it (to 4 places) in globalAlpha.
    assert.equal(a.fillStyle, star.warm ? 'rgb(255,235,200)' : 'rgb(210,225,255)');
    assert.equal(a.alpha, Number(at.opacity.toFixed(4)));
    assert.ok(at.x >= 0 && at.x < w);
    if (1512 - at.y < 1080) {
      const r = arcs[n++];
      near(r[1], at.x + 1.5 * Math.sin(0.7 * t + 3 * star.phase), 1e-9, 'wobble');
      near(r[2], 1512 - at.y, 1e-9, 'mirrored');
      assert.equal(r.fillStyle, a.fillStyle);
      assert.equal(r.alpha, Number((at.opacity * 0.2).toFixed(4)));
    }
  }
  assert.equal(n, arcs.length, 'nothing repeated across the edge');
  assert.equal(ctx.globalAlpha, 1, 'the opacity handed back');
});

test('fireflies: a glow and a core for each one lit, none below a pulse of 0.02', () => {
  for (const t of [0, 3.3, 17, 250.5]) {
    const ctx = new RecordingContext(new FakeCanvas());
    paintFireflies(ctx, 1920, 1080, t, 1);
    const arcs = ctx.calls('arc');
    const lit = [...Array(16).keys()].map((i) => fireflyAt(i, 1920, t)).filter((f) => f.pulse >= 0.02);
    assert.equal(arcs.length, 2 * lit.length, `t = ${t}`);
    lit.forEach((f, j) => {
      assert.deepEqual(arcs[2 * j].slice(1, 4), [f.x, f.y, 7]);
      assert.equal(arcs[2 * j].fillStyle, 'rgb(255,210,122)');
      assert.equal(arcs[2 * j].alpha, Number((0.10 * f.pulse).toFixed(4)));
      assert.deepEqual(arcs[2 * j + 1].slice(1, 4), [f.x, f.y, 1.5]);
      assert.equal(arcs[2 * j + 1].fillStyle, 'rgb(255,227,160)');
      assert.equal(arcs[2 * j + 1].alpha, Number((0.85 * f.pulse).toFixed(4)));
    });
    assert.equal(ctx.globalAlpha === undefined ? 1 : ctx.globalAlpha, 1);
  }
});

test('fireflies skip a pulse of 0.019 and draw one of 0.02', () => {
  // Firefly 0's pulse is (max(0, sin(0.55 t + 6.28 hash(5))))^3: solve t for a given pulse.
  const phase = 6.28 * hash(5);
  const tFor = (pulse) => (Math.asin(Math.cbrt(pulse)) - phase + 2 * Math.PI) / 0.55;
  const count = (t) => {
    const ctx = new RecordingContext(new FakeCanvas());
    paintFireflies(ctx, 1920, 1080, t, 1);
    return ctx.calls('arc').filter((a) => Math.abs(a[1] - fireflyAt(0, 1920, t).x) < 1e-9).length;
  };
  assert.equal(count(tFor(0.019)), 0);
  assert.equal(count(tFor(0.0201)), 2);
});

// What one frame copied from the painter's layer onto the canvas: 'whole', or the device columns of
// one slice.
function sliceFrame(ctx, pw, ph, t, scene) {
  const from = ctx.log.length;
  paint(ctx, pw, ph, t, scene);
  const copies = ctx.log.slice(from).filter((e) => e[0] === 'drawImage' && e[1] === scene.layer.canvas);
  const first = copies[0];
  if (first.length === 4) return 'whole';
  assert.deepEqual([first[2], first[3], first[4], first[5]], [first[6], first[7], first[8], first[9]], 'a 1:1 copy');
  return [first[2], first[2] + first[4]];
}

test('the painter redraws one slice a frame in turn, at any frame rate, and the whole frame when it must', () => {
  useFakeRoot();
  const ctx = new RecordingContext(new FakeCanvas());
  const scene = {};
  const pw = 1920;
  // 8 frames a second, slower than any machine it serves: still slices, never the whole frame.
  const t0 = 1000;
  assert.equal(sliceFrame(ctx, pw, 1080, t0, scene), 'whole');
  const layer = scene.layer.canvas;
  const slices = [];
  for (let n = 1; n <= 2 * SLICES; n++) slices.push(sliceFrame(ctx, pw, 1080, t0 + n / 8, scene));
  assert.ok(slices.every((s) => s !== 'whole'), JSON.stringify(slices));
  // One round covers the width once, left to right, edge to edge; the next round does it again.
  const round = slices.slice(0, SLICES);
  assert.deepEqual(slices.slice(SLICES), round);
  assert.equal(round[0][0], 0);
  assert.equal(round[SLICES - 1][1], pw);
  for (let i = 1; i < SLICES; i++) assert.equal(round[i][0], round[i - 1][1], `slice ${i} meets the one before`);
  assert.equal(scene.layer.canvas, layer, 'one layer for the size, not one a frame');
  // Stars are drawn into the layer for the slice only: about an eighth of them a frame.
  const layerCtx = layer.context;
  const before = layerCtx.log.length;
  assert.notEqual(sliceFrame(ctx, pw, 1080, t0 + 2.125, scene), 'whole');
  const arcs = layerCtx.log.slice(before).filter((e) => e[0] === 'arc').length;
  assert.ok(arcs > 0 && arcs < 280 * 2 / SLICES * 1.6, `${arcs} arcs for one slice`);

  // After a gap, another context or a new size, the whole frame.
  assert.equal(sliceFrame(ctx, pw, 1080, t0 + 10, scene), 'whole', 'after 7 s without a frame');
  assert.notEqual(sliceFrame(ctx, pw, 1080, t0 + 10.1, scene), 'whole');
  assert.equal(sliceFrame(ctx, pw, 1080, t0 + 10.05, scene), 'whole', 'a time before the last frame');
  const other = new RecordingContext(new FakeCanvas());
  assert.equal(sliceFrame(other, pw, 1080, t0 + 10.2, scene), 'whole', 'another canvas');
  assert.equal(sliceFrame(other, 2560, 1080, t0 + 10.3, scene), 'whole', 'a new size');
  assert.notEqual(scene.layer.canvas, layer);
  // The moon starting a new crossing at t = 7200: no slice may keep it where it set.
  assert.equal(sliceFrame(other, 2560, 1080, 7199.9, scene), 'whole');
  assert.notEqual(sliceFrame(other, 2560, 1080, 7199.95, scene), 'whole');
  assert.equal(sliceFrame(other, 2560, 1080, 7200.01, scene), 'whole', 'the moon back on the left');
});

test('a slice edge never cuts through the moon\'s halo', () => {
  useFakeRoot();
  for (const t of [0, 900, 1800, 2475, 3600, 5400, 7150]) {
    const ctx = new RecordingContext(new FakeCanvas());
    const scene = {};
    const w = 1920;
    sliceFrame(ctx, w, 1080, t, scene);
    const edges = [];
    for (let n = 1; n <= SLICES; n++) edges.push(sliceFrame(ctx, w, 1080, t + n / 30, scene)[0]);
    const moon = moonAt(w, t);
    for (const x of edges) assert.ok(x <= moon.x - 90 || x >= moon.x + 90, `t ${t}: an edge at ${x}, the moon at ${moon.x}`);
  }
});

test('the bright stars: on the canvas every frame while clear of the halo and the ridges, in the layer near them', () => {
  useFakeRoot();
  const w = 1920;
  // Star 10, the brightest, lies within the halo's reach from t = 1013.5 to 1328.5; star 34 is
  // behind the ridges' reach from t = 4697.5 to 4847.5; star 122 stands above both all night.
  const cases = [[10, 1000, 'canvas'], [10, 1100, 'layer'], [10, 1400, 'canvas'], [34, 4690, 'canvas'],
    [34, 4750, 'layer'], [122, 1100, 'canvas'], [122, 4750, 'canvas']];
  for (const [i, t0, where] of cases) {
    assert.ok(BRIGHT.includes(i), `star ${i} is a bright one`);
    const ctx = new RecordingContext(new FakeCanvas());
    const scene = {};
    for (let n = 0; n <= SLICES; n++) {
      const t = t0 + n / 30;
      const from = ctx.log.length;
      const layerFrom = scene.layer ? scene.layer.canvas.context.log.length : 0;
      paint(ctx, w, 1080, t, scene);
      const at = starAt(STARS[i], w, t);
      const here = (e) => e[0] === 'arc' && e[1] === at.x && e[2] === at.y;
      const onCanvas = ctx.log.slice(from).filter(here).length;
      const inLayer = scene.layer.canvas.context.log.slice(layerFrom).filter(here).length;
      const what = `star ${i} at t = ${t}`;
      assert.equal(onCanvas, where === 'canvas' ? 1 : 0, `${what}: on the canvas`);
      // The layer draws it, where it belongs there, in the slices that reach it (the whole first frame included).
      if (where === 'canvas') assert.equal(inLayer, 0, `${what}: in the layer`);
      if (where === 'layer' && n === 0) assert.equal(inLayer, 1, `${what}: in the layer's whole frame`);
    }
  }
});
