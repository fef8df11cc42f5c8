// The runner's renderer choice and its watch over what frames cost, over fake WebGL2 contexts and
// a fake clock: refusals and software names at the start, too slow a GPU or painter during the
// night, and what must never switch.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, stage } from './fakes.mjs';
import { makeFakeGL } from './fake-gl.mjs';
import { shootingActive } from '../../page/src/model.js';
import { startWith } from '../../page/src/runner.js';
import { makeGL } from '../../page/src/gl/renderer.js';

// A stretch of the night with no shooting star for `seconds` (a star is drawn on every refresh).
function calm(seconds, from = 100) {
  for (let t = from; ; t += 0.5) {
    let quiet = true;
    for (let u = t; u <= t + seconds && quiet; u += 0.01) quiet = !shootingActive(u);
    if (quiet) return t;
  }
}

// A night on a fake machine. `gl`: the fake context's options (null: no WebGL2 at all); its
// fences run on the night's clock. Every drawn frame is recorded with what drew it.
function night({ gl = {}, renderer, start = 100 } = {}) {
  const root = useFakeRoot();
  const { host, canvas } = stage(root);
  let clock = 0;
  const contexts = [];
  if (gl) {
    canvas.gl = makeFakeGL({ now: () => clock, ...gl });
    contexts.push(canvas.gl);
  }
  const frames = [];
  const lines = [];
  const parts = {
    makeGL(c, said) {
      const r = makeGL(c, said);
      if (!r) return r;
      const draw = r.draw;
      r.draw = (...args) => {
        frames.push({ at: clock, kind: 'webgl2', t: args[2] });
        draw(...args);
      };
      return r;
    },
    paint: (ctx, pw, ph, t, scene, cheap) => frames.push({ at: clock, kind: cheap ? '2d-low' : '2d', t }),
    makeCard: () => null,
  };
  const handle = startWith(parts, canvas, { start, renderer, onRenderer: (line) => lines.push(line) });
  // Callbacks until `until` ms; `next(now, drew, kind)` gives the next one's time, from whether
  // and with what this one drew.
  function run(until, next = (now) => now + 1000 / 60) {
    while (clock < until) {
      const before = frames.length;
      root.runFrame(clock);
      const drew = frames.length > before;
      clock = next(clock, drew, drew ? frames.at(-1).kind : null);
    }
  }
  // Time passes without a callback, as for a hidden page.
  const wait = (ms) => { clock += ms; };
  return { root, host, canvas, contexts, frames, lines, handle, run, wait, at: () => clock };
}

const SLOW_GPU = { unmasked: null, latency: () => 120 }; // masked, and 120 ms behind every frame
const FAST_GPU = { unmasked: null, latency: () => 4 };
// A GPU that holds the browser back: after each frame it draws the next callback waits 123 ms.
const heldBack = (now, drew, kind) => now + (kind === 'webgl2' ? 123 : 1000 / 60);

test('each software rasteriser by name gets the painter without drawing a WebGL2 frame', () => {
  for (const name of ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)',
    'ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)', 'Microsoft WARP',
    'llvmpipe (LLVM 15.0.6, 256 bits)', 'lavapipe', 'softpipe', 'Generic Software Renderer']) {
    const n = night({ gl: { unmasked: name } });
    n.run(3000);
    assert.deepEqual(n.lines, [`renderer 2d: software rasteriser by name; gpu ${name}`]);
    assert.deepEqual(n.handle.renderer(), { renderer: '2d', reason: 'software rasteriser by name', gpu: name });
    assert.ok(n.frames.length > 80 && n.frames.every((f) => f.kind === '2d'), `${name}: painted only`);
    assert.equal(n.contexts[0].released, 1, `${name}: the context was given back`);
    assert.notEqual(n.host.children[0], n.canvas, 'on a fresh canvas');
    assert.equal(n.host.attributes['data-renderer'], n.lines[0], 'the page shows it');
  }
});

test('a refused context, or none, gets the painter and says so', () => {
  const refused = night({ gl: null });
  refused.run(1000);
  assert.deepEqual(refused.lines, ['renderer 2d: refused by the browser']);
  assert.ok(refused.frames.length > 0 && refused.frames.every((f) => f.kind === '2d'));
  const forced = night({ renderer: '2d' });
  forced.run(1000);
  assert.deepEqual(forced.lines, ['renderer 2d: forced']);
  assert.equal(forced.canvas.contextRequests.some(([kind]) => kind === 'webgl2'), false, 'WebGL2 never asked for');
});

test('a masked name on a fast GPU keeps WebGL2 all night, with one line', () => {
  const n = night({ gl: FAST_GPU });
  n.run(60000);
  assert.deepEqual(n.lines, ['renderer webgl2: default; gpu WebKit WebGL']);
  assert.ok(n.frames.every((f) => f.kind === 'webgl2'));
  assert.ok(n.contexts[0].fences.length > 1000, 'every drawn frame fenced');
  assert.ok(n.contexts[0].fences.slice(0, -1).every((f) => f.deleted), 'every passed fence deleted');
});

test('a GPU too slow for its rate: the painter takes over once, within a few seconds, and never gives back', () => {
  const cases = [
    ['fences passed late', { gl: SLOW_GPU }, undefined],
    ['frames holding the browser back', { gl: FAST_GPU }, heldBack],
    ['the GPU\'s own time too long', { gl: { ...FAST_GPU, elapsed: () => 60 } }, undefined],
    ['a weak GPU, 20 frames instead of 30', { gl: FAST_GPU }, (now, drew, kind) => now + (kind === 'webgl2' ? 2 : 1) * 1000 / 60],
  ];
  for (const [what, setup, next] of cases) {
    const n = night(setup);
    n.run(60000, next);
    assert.equal(n.lines.length, 2, `${what}: ${n.lines.join(' | ')}`);
    assert.match(n.lines[1], /^renderer 2d: too slow at \d+\.\d frames\/s; gpu WebKit WebGL$/, what);
    const switched = n.frames.findIndex((f) => f.kind !== 'webgl2');
    assert.ok(switched > 0, `${what}: WebGL2 drew first`);
    assert.ok(n.frames[switched].at <= 4000, `${what}: switched at ${n.frames[switched].at} ms`);
    assert.ok(n.frames.slice(switched).every((f) => f.kind === '2d'), `${what}: never back, never cheaper`);
    assert.equal(n.contexts[0].released, 1, `${what}: the WebGL2 context was given back`);
    assert.notEqual(n.host.children[0], n.canvas, `${what}: the painter on a fresh canvas`);
  }
  // Slower than a frame a second: no stall, a machine this slow.
  const crawl = night({ gl: FAST_GPU });
  crawl.run(20000, (now, drew, kind) => now + (kind === 'webgl2' ? 1500 : 1000 / 60));
  assert.match(crawl.lines[1] || '', /^renderer 2d: too slow at 0\.7 frames\/s/);
  assert.ok(crawl.frames.find((f) => f.kind === '2d').at <= 6000);
  // At 8 frames a second the line tells it.
  const n = night({ gl: FAST_GPU });
  n.run(10000, heldBack);
  const rate = Number(/at (\d+\.\d) frames/.exec(n.lines[1])[1]);
  assert.ok(rate > 7 && rate < 8.5, n.lines[1]);
});

test('one slow frame, a long stall, slow first frames, a shooting star or a lost context do not switch', () => {
  const at = (from, to, ms) => (now) => now + (now >= from && now < to ? ms : 1000 / 60);
  const star = calm(3, 30) - 30; // the next star crosses after a quiet stretch
  const cases = [
    ['one slow frame', at(5000, 5001, 900), 100],
    ['a long stall', at(5000, 5001, 8000), 100],
    ['a stall while the machine wakes, then a few sluggish frames', (now) => now + (now >= 5000 && now < 5001 ? 3.6e6
      : now > 3.6e6 && now < 3.6e6 + 1500 ? 150 : 1000 / 60), 100],
    ['slow first frames (shader compiles)', (now) => now + (now < 1500 ? 500 : 1000 / 60), 100],
    ['slow first frames, then stalls', (now) => now + (now < 1200 ? 400 : now % 3000 < 17 ? 700 : 1000 / 60), 100],
    ['every shooting star a GPU cannot draw at the full rate',
      (now, drew) => now + 1000 / 60 * (drew && shootingActive(star + now / 1000) ? 2 : 1), star],
  ];
  for (const [what, next, start] of cases) {
    const n = night({ gl: FAST_GPU, start });
    n.run(what.includes('wakes') ? 3.6e6 + 20000 : 120000, next);
    assert.deepEqual(n.lines, ['renderer webgl2: default; gpu WebKit WebGL'], what);
  }
  const disjoint = night({ gl: { ...FAST_GPU, elapsed: () => 60, disjoint: () => true } });
  disjoint.run(20000);
  assert.equal(disjoint.lines.length, 1, 'GPU times across a disjoint operation do not count');
  const lost = night({ gl: FAST_GPU });
  lost.run(3000);
  lost.canvas.fire('webglcontextlost');
  lost.run(3500, heldBack);
  lost.canvas.fire('webglcontextrestored');
  lost.run(30000);
  assert.deepEqual(lost.lines, ['renderer webgl2: default; gpu WebKit WebGL'], 'lost and restored');
});

test('a context lost for good gives the painter, and says so', () => {
  const n = night({ gl: FAST_GPU });
  n.run(2000);
  n.canvas.fire('webglcontextlost');
  n.root.runTimers();
  n.run(4000);
  assert.deepEqual(n.lines, ['renderer webgl2: default; gpu WebKit WebGL', 'renderer 2d: lost context; gpu WebKit WebGL']);
});

test('renderer=webgl2 never switches, however slow the GPU', () => {
  for (const [gl, next] of [[SLOW_GPU, undefined], [FAST_GPU, heldBack], [{ unmasked: 'Google SwiftShader' }, heldBack]]) {
    const n = night({ gl, renderer: 'webgl2' });
    n.run(60000, next);
    assert.equal(n.lines.length, 1, n.lines.join(' | '));
    assert.match(n.lines[0], /^renderer webgl2: forced; gpu /);
    assert.ok(n.frames.every((f) => f.kind === 'webgl2'));
  }
});

test('a painter that cannot hold its rate draws its cheaper form, once and for good; forced, it never does', () => {
  const slowPaint = (now, drew) => now + (drew ? 100 : 1000 / 60);
  const n = night({ gl: null });
  n.run(30000, slowPaint);
  assert.equal(n.lines.length, 2, n.lines.join(' | '));
  assert.match(n.lines[1], /^renderer 2d-low: too slow at \d+\.\d frames\/s$/);
  const cheap = n.frames.findIndex((f) => f.kind === '2d-low');
  assert.ok(cheap > 0 && n.frames[cheap].at <= 4000, `cheaper from ${n.frames[cheap]?.at} ms`);
  assert.ok(n.frames.slice(cheap).every((f) => f.kind === '2d-low'));

  const held = night({ gl: null });
  held.run(30000, (now) => now + 1000 / 60);
  assert.equal(held.lines.length, 1, 'a painter that holds its rate keeps its full form');

  const forced = night({ renderer: '2d' });
  forced.run(30000, slowPaint);
  assert.deepEqual(forced.lines, ['renderer 2d: forced']);
  assert.ok(forced.frames.every((f) => f.kind === '2d'));
});

test('never more frames than the aimed rate, also where drawn frames delay the next callback', () => {
  const cases = [
    // refresh, refreshes a drawn frame takes, most frames a second
    [60, 1, 30], [60, 2, 30], [144, 1, 24], [144, 3, 24], [120, 2, 24], [165, 4, 27.5], [240, 5, 24],
  ];
  const start = calm(25);
  for (const [hz, cost, most] of cases) {
    for (const renderer of ['2d', 'webgl2']) {
      const n = night({ gl: FAST_GPU, renderer, start });
      n.run(20000, (now, drew) => now + (drew ? cost : 1) * 1000 / hz);
      const late = n.frames.filter((f) => f.at >= 5000 && f.at < 20000).length / 15;
      assert.ok(late <= most * 1.01, `${hz} Hz, ${cost} refreshes a frame, ${renderer}: ${late.toFixed(2)} frames a second`);
    }
  }
});

test('a hidden page shown again draws the right moment at once, keeps its pacing and its renderer', () => {
  const start = calm(30);
  // Hidden for ten minutes, told or not; or for half a second, told.
  const cases = [[true, 600000], [false, 600000], [true, 500]];
  for (const [announced, away, until] of cases.flatMap((c) => [[...c, 3000], [...c, 3010]])) {
    const n = night({ gl: FAST_GPU, start });
    n.run(until); // the last callback before it drew, or did not
    if (announced) n.root.document.setVisibility('hidden');
    n.wait(away);
    const shown = n.at();
    if (announced) n.root.document.setVisibility('visible');
    const before = n.frames.length;
    n.run(shown + 1);
    assert.equal(n.frames.length, before + 1, 'the first callback after the gap draws');
    // t follows the clock: ten minutes later in the night.
    assert.ok(Math.abs(n.frames.at(-1).t - (start + shown / 1000)) < 1e-6, 'at the moment it is');
    n.run(shown + 20000);
    // Every 2nd refresh, as before the gap, but while a shooting star crosses.
    const after = n.frames.filter((f) => f.at > shown && f.at < shown + 20000 && !shootingActive(f.t));
    let quiet = 0;
    for (let now = shown + 1000 / 60; now < shown + 20000; now += 1000 / 60) {
      if (!shootingActive(start + now / 1000)) quiet++;
    }
    assert.ok(Math.abs(after.length - quiet / 2) <= 3, `every 2nd refresh after the gap: ${after.length} of ${quiet}`);
    assert.deepEqual(n.lines, ['renderer webgl2: default; gpu WebKit WebGL'], `announced ${announced}`);
  }
});
