// The runner's renderer choice and its watch over what frames cost, over fake WebGL2 contexts and
// a fake clock: refusals and software names at the start, frames too slow for their step (a slower
// divisor) and a GPU behind its frames (the painter, and WebGL2 tried again later), what must never
// switch on a machine that holds its rate, and a context lost and restored.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, stage } from './fakes.mjs';
import { makeFakeGL } from './fake-gl.mjs';
import { shootingActive } from '../../page/src/model.js';
import { divisorOf } from '../../page/src/pacing.js';
import { startWith } from '../../page/src/runner.js';
import { makeGL } from '../../page/src/gl/renderer.js';
import { display } from './displays.mjs';

// A stretch of the night with no shooting star for `seconds` (a star is drawn on every refresh).
function calm(seconds, from = 100) {
  for (let t = from; ; t += 0.5) {
    let quiet = true;
    for (let u = t; u <= t + seconds && quiet; u += 0.01) quiet = !shootingActive(u);
    if (quiet) return t;
  }
}

// A night on a fake machine. `gl`: the fake context's options (null: no WebGL2 at all); its
// fences run on the night's clock, and so do its timers. Every drawn frame is recorded with what
// drew it.
function night({ gl = {}, renderer, start = 100 } = {}) {
  const root = useFakeRoot();
  const { host, canvas } = stage(root);
  let clock = 0;
  const timers = new Map();
  root.setTimeout = (cb, ms) => {
    const id = root.nextFrameId++;
    timers.set(id, { cb, due: clock + ms });
    return id;
  };
  root.clearTimeout = (id) => timers.delete(id);
  const fireTimers = () => {
    for (const [id, timer] of [...timers]) {
      if (timer.due > clock) continue;
      timers.delete(id);
      timer.cb();
    }
  };
  const contexts = [];
  if (gl) {
    canvas.gl = makeFakeGL({ now: () => clock, ...gl });
    contexts.push(canvas.gl);
  }
  const frames = [];
  const lines = [];
  const parts = {
    makeGL(c, said) {
      // A fresh canvas (WebGL2 tried again) gets a context of the same machine.
      if (gl && !c.gl && c !== canvas) {
        c.gl = makeFakeGL({ now: () => clock, ...gl });
        contexts.push(c.gl);
      }
      const r = makeGL(c, said);
      if (!r) return r;
      const draw = r.draw;
      r.draw = (...args) => {
        frames.push({ at: clock, kind: 'webgl2', t: args[2], canvas: c });
        draw(...args);
      };
      return r;
    },
    paint: (ctx, pw, ph, t) => frames.push({ at: clock, kind: '2d', t }),
    makeCard: () => null,
  };
  const lineTimes = [];
  const handle = startWith(parts, canvas, { start, renderer, onRenderer: (line) => { lines.push(line); lineTimes.push(clock); } });
  // Callbacks until `until` ms; `next(now, drew, kind)` gives the next one's time, from whether
  // and with what this one drew.
  function run(until, next = (now) => now + 1000 / 60) {
    while (clock < until) {
      fireTimers();
      const before = frames.length;
      root.runFrame(clock);
      const drew = frames.length > before;
      clock = next(clock, drew, drew ? frames.at(-1).kind : null);
    }
  }
  // Time passes without a callback, as for a hidden page.
  const wait = (ms) => { clock += ms; };
  return { root, host, canvas, contexts, frames, lines, lineTimes, handle, run, wait, at: () => clock };
}

const SLOW_GPU = { unmasked: null, latency: () => 120 }; // masked, and 120 ms behind every frame
const FAST_GPU = { unmasked: null, latency: () => 4 };
const FIRST_LINE = 'renderer webgl2: default; gpu WebKit WebGL';
// A GPU that holds the browser back: after each frame it draws the next callback waits 123 ms.
const heldBack = (now, drew, kind) => now + (kind === 'webgl2' ? 123 : 1000 / 60);

// The frames drawn per second from `from` to `to` ms.
const rateOf = (frames, from, to) => frames.filter((f) => f.at >= from && f.at < to).length / ((to - from) / 1000);

// The same outside a shooting star's crossings (drawn on every refresh), for a night from `start`.
function calmRate(frames, from, to, start) {
  let calmMs = 0;
  for (let ms = from; ms < to; ms += 10) if (!shootingActive(start + ms / 1000)) calmMs += 10;
  return frames.filter((f) => f.at >= from && f.at < to && !shootingActive(f.t)).length / (calmMs / 1000);
}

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

test('a GPU behind its frames: the slowest step, then the painter at about 30 s, the context given back', () => {
  const late = (ms) => ({ unmasked: null, latency: () => ms });
  const cases = [
    ['fences passed late, 60 Hz', { gl: SLOW_GPU }, display(60)],
    ['fences passed late, 144 Hz', { gl: SLOW_GPU }, display(144)],
    ['the GPU\'s own time too long', { gl: { ...FAST_GPU, elapsed: () => 60 } }, display(60)],
    // Callbacks every 60 ms and 50 ms of GPU time: the aim is 24 frames a second, not the callbacks'.
    ['callbacks 60 ms apart, 50 ms of GPU time', { gl: { ...FAST_GPU, elapsed: () => 50 } }, display(60, { hold: () => 60 }), 12000, 19000],
    // Hopeless: the painter at once, since even the slowest step is far off.
    ['frames of 400 ms, a 1.2 s hiccup every 10 s', { gl: late(2000) },
      (now, drew, kind) => now + (kind !== 'webgl2' ? 1000 / 60 : now % 10000 < 400 ? 1200 : 400), 12000, 20000],
    ['frames of 850 to 1150 ms', { gl: late(3000) },
      (() => { let k = 0; return (now, drew, kind) => now + (kind === 'webgl2' ? 850 + 300 * ((k++ * 0.618) % 1) : 1000 / 60); })(),
      12000, 20000],
    ['frames held back 123 ms', { gl: late(400) }, heldBack, 12000, 20000],
  ];
  for (const [what, setup, next, from = 28000, to = 33000] of cases) {
    const n = night({ ...setup, start: calm(40) });
    n.run(40000, next);
    assert.equal(n.lines.length, 2, `${what}: ${n.lines.join(' | ')}`);
    assert.match(n.lines[1], /^renderer 2d: too slow at \d+\.\d frames\/s; gpu WebKit WebGL$/, what);
    const switched = n.frames.findIndex((f) => f.kind !== 'webgl2');
    assert.ok(switched > 0, `${what}: WebGL2 drew first`);
    const at = n.frames[switched].at;
    assert.ok(at >= from && at <= to, `${what}: switched at ${at} ms`);
    assert.ok(n.frames.slice(switched).every((f) => f.kind === '2d'), `${what}: the painter from then on`);
    assert.equal(n.contexts[0].released, 1, `${what}: the WebGL2 context was given back`);
    assert.notEqual(n.host.children[0], n.canvas, `${what}: the painter on a fresh canvas`);
    if (what.includes('123')) {
      const rate = Number(/at (\d+\.\d) frames/.exec(n.lines[1])[1]);
      assert.ok(rate > 7 && rate < 8.5, `the line tells the rate: ${n.lines[1]}`);
    }
  }
});

test('frames too slow for their step keep WebGL2 at a slower divisor, and step back up when they get cheap again', () => {
  // refresh, a frame's cost in ms, the renderer, the divisor it fits
  // Frames of 32 to 42 ms land 2 or 3 refreshes apart, unevenly, until every 3rd refresh is their step.
  let k = 0;
  const uneven = () => 32 + 10 * ((k++ * 0.618) % 1);
  const cases = [[60, 35, FAST_GPU, 3], [60, 40, FAST_GPU, 3], [60, 45, FAST_GPU, 3], [75, 42, FAST_GPU, 4],
    [120, 45, FAST_GPU, 6], [144, 45, FAST_GPU, 7], [144, 48, FAST_GPU, 7], [60, 40, null, 3], [144, 45, null, 7],
    [60, uneven, FAST_GPU, 3]];
  const start = calm(40);
  for (const [hz, cost, gl, divisor] of cases) {
    const ms = typeof cost === 'function' ? cost : () => cost;
    const what = `${hz} Hz, ${gl ? 'WebGL2' : 'painter'} frames of ${typeof cost === 'function' ? '32 to 42' : cost} ms`;
    const n = night({ gl, start });
    // Cheap for the first 2 s, as a night starts; costly until 40 s; cheap again after.
    n.run(140000, display(hz, { cost: (now) => (now >= 2000 && now < 40000 ? ms() : 5) }));
    assert.equal(n.lines.length, 1, `${what}: ${n.lines.join(' | ')}`);
    const slower = calmRate(n.frames, 22000, 40000, start);
    assert.ok(Math.abs(slower - hz / divisor) < 0.01 * hz / divisor, `${what}: ${slower.toFixed(2)} frames/s, not ${(hz / divisor).toFixed(2)}`);
    const late = n.frames.filter((f) => f.at >= 22000 && f.at < 40000);
    assert.ok(late.slice(1).every((f, i) => Math.abs((f.at - late[i].at) * hz / 1000 - divisor) < 1e-6), `${what}: evenly spaced`);
    const table = divisorOf(1000 / hz, 24);
    const back = calmRate(n.frames, 110000, 140000, start);
    assert.ok(Math.abs(back - hz / table) < 0.01 * hz / table, `${what}: back to ${back.toFixed(2)} frames/s`);
  }
});

test('frames that cost up to their step hold the aimed rate without a switch, at every refresh', () => {
  const start = calm(40);
  for (const hz of [60, 75, 120, 144, 165, 240]) {
    const divisor = divisorOf(1000 / hz, 24);
    const step = divisor * 1000 / hz;
    for (const share of [0.35, 0.5, 0.75, 0.95]) {
      for (const gl of [FAST_GPU, null]) {
        const what = `${hz} Hz, ${gl ? 'WebGL2' : 'painter'} frames of ${(share * step).toFixed(1)} ms`;
        const n = night({ gl, start });
        n.run(40000, display(hz, { cost: () => share * step }));
        assert.equal(n.lines.length, 1, `${what}: ${n.lines.join(' | ')}`);
        const got = rateOf(n.frames, 5000, 40000);
        assert.ok(got >= 0.99 * hz / divisor && got <= 1.01 * hz / divisor, `${what}: ${got.toFixed(2)} frames/s`);
      }
    }
  }
});

test('another program\'s load, a sluggish start, a capped refresh, stalls and shooting stars switch nothing', () => {
  const at = (from, to, ms) => (now) => now + (now >= from && now < to ? ms : 1000 / 60);
  const star = calm(3, 30) - 30; // the next star crosses after a quiet stretch
  const wake = 5000 + 3.6e6;
  const cases = [];
  for (const hz of [60, 144, 240]) {
    cases.push(
      [`${hz} Hz: 1.6 s of load, callbacks held at 80 ms`, display(hz, { hold: (now) => (now >= 20000 && now < 21600 ? 80 : 0) })],
      [`${hz} Hz: a sluggish start of 2.5 s`, display(hz, { hold: (now) => (now < 2500 ? 250 : 0) })],
      [`${hz} Hz: capped at 30 Hz from 20 s on`, (now, drew, kind) => (now < 20000 ? display(hz)(now, drew, kind)
        : (Math.floor(now / (1000 / 30) + 1e-9) + 1) * (1000 / 30))],
      [`${hz} Hz: shooting stars whose frames cost 1.2 refreshes, a hiccup after each`,
        display(hz, { cost: (now) => (shootingActive(star + now / 1000) ? 1.2 * 1000 / hz : 0),
          hold: (now) => (shootingActive(star + (now - 1400) / 1000) && !shootingActive(star + now / 1000) ? 300 : 0) })],
    );
  }
  for (const hz of [60, 144]) {
    cases.push(
      [`${hz} Hz: 16 s of load, every callback held 60 ms`, display(hz, { hold: (now) => (now >= 20000 && now < 36000 ? 60 : 0) })],
      [`${hz} Hz: 30 s of load, every callback held 60 ms`, display(hz, { hold: (now) => (now >= 20000 && now < 50000 ? 60 : 0) })],
      [`${hz} Hz: frames costing 1.3 times their step`, display(hz, { cost: (now, kind) => (kind === 'webgl2' ? 1.3 * divisorOf(1000 / hz, 24) * 1000 / hz : 0) })],
    );
  }
  cases.push(
    ['frames holding the browser back 123 ms, the GPU on time', heldBack],
    ['one slow frame', at(5000, 5001, 900)],
    ['a long stall', at(5000, 5001, 8000)],
    ['a stall while the machine wakes, then a few sluggish frames',
      (now) => now + (now >= 5000 && now < 5001 ? 3.6e6 : now >= wake && now < wake + 1500 ? 150 : 1000 / 60)],
    ['a stall while the machine wakes, then 12 s of frames too slow, twice, hours apart', (() => {
      let woken = 0; // when the machine last woke
      return (now, drew) => {
        if (woken < 2 && now >= (woken ? wake + 20000 : 5000) && now < 2 * wake) {
          woken += 1;
          return woken === 1 ? wake : 2 * wake;
        }
        return now + (drew && now - (woken === 1 ? wake : 2 * wake) < 12000 && woken ? 50 : 1000 / 60);
      };
    })()],
    ['slow first frames (shader compiles)', (now) => now + (now < 1500 ? 500 : 1000 / 60)],
    ['slow first frames, then stalls', (now) => now + (now < 1200 ? 400 : now % 3000 < 17 ? 700 : 1000 / 60)],
    ['every shooting star a GPU cannot draw at the full rate',
      (now, drew) => now + 1000 / 60 * (drew && shootingActive(star + now / 1000) ? 2 : 1)],
  );
  for (const [what, next] of cases) {
    const n = night({ gl: FAST_GPU, start: star });
    const end = what.includes('twice') ? 2 * wake + 30000 : what.includes('wakes') ? wake + 30000 : 120000;
    n.run(end, next);
    assert.deepEqual(n.lines, [FIRST_LINE], what);
    if (what.includes('wakes')) {
      // Frames after a sleep warm up: no slower step from them, every 2nd refresh still.
      const after = rateOf(n.frames.filter((f) => !shootingActive(f.t)), end - 15000, end);
      assert.ok(after > 25, `${what}: ${after.toFixed(1)} frames/s after it`);
    }
  }
  // Without the stall, the same 12 s of slow frames step the divisor, and only that.
  const awake = night({ gl: FAST_GPU, start: star });
  awake.run(60000, (now, drew) => now + (now >= 20000 && now < 32000 && drew ? 50 : 1000 / 60));
  assert.deepEqual(awake.lines, [FIRST_LINE]);
  assert.ok(Math.abs(rateOf(awake.frames.filter((f) => !shootingActive(f.t)), 40000, 60000) - 20) < 2,
    'slow frames with no stall before them: every 3rd refresh');
  // The painter is judged the same way.
  for (const [what, next] of cases.slice(0, 4)) {
    const n = night({ gl: null, start: star });
    n.run(120000, next);
    assert.deepEqual(n.lines, ['renderer 2d: refused by the browser'], `the painter: ${what}`);
  }
  const disjoint = night({ gl: { ...FAST_GPU, elapsed: () => 60, disjoint: () => true } });
  disjoint.run(40000);
  assert.equal(disjoint.lines.length, 1, 'GPU times across a disjoint operation do not count');
});

test('a context lost and restored after 1.2 s or 4 s draws with WebGL2 again, and says so', () => {
  for (const [renderer, reason] of [[undefined, 'default'], ['webgl2', 'forced']]) {
    for (const after of [1200, 4000]) {
      const what = `${renderer || 'default'}, restored after ${after} ms`;
      const n = night({ gl: FAST_GPU, renderer, start: calm(40) });
      n.run(3000);
      assert.equal(n.canvas.fire('webglcontextlost'), true, 'the loss is prevented from being final');
      n.run(3000 + after, heldBack); // a lost context's frames may come slow: not judged
      n.canvas.fire('webglcontextrestored');
      n.run(40000);
      assert.deepEqual(n.lines, [`renderer webgl2: ${reason}; gpu WebKit WebGL`, 'renderer webgl2: restored; gpu WebKit WebGL'], what);
      assert.equal(n.host.attributes['data-renderer'], n.lines[1], `${what}: the page shows it`);
      assert.ok(n.frames.every((f) => f.kind === 'webgl2'), `${what}: WebGL2 throughout`);
      assert.ok(n.frames.filter((f) => f.at > 3000 + after).length > 800, `${what}: drawing after the restore`);
      assert.equal(n.host.children[0], n.canvas);
    }
  }
});

test('a context that stays lost 5 s gives the painter meanwhile; a restore after that brings WebGL2 back', () => {
  const n = night({ gl: FAST_GPU, start: calm(40) });
  n.run(3000);
  n.canvas.fire('webglcontextlost');
  n.run(7990);
  assert.ok(n.frames.every((f) => f.kind === 'webgl2'), 'waited 5 s for a restore');
  n.run(11000);
  assert.deepEqual(n.lines, [FIRST_LINE, 'renderer 2d: lost context; gpu WebKit WebGL']);
  const painted = n.frames.filter((f) => f.kind === '2d');
  assert.ok(painted.length > 80 && painted[0].at >= 8000 && painted[0].at < 8100, `painted from ${painted[0].at} ms`);
  assert.notEqual(n.host.children[0], n.canvas, 'on a fresh canvas');
  assert.equal(n.contexts[0].released, 0, 'the lost context is left for the browser to restore');
  n.canvas.fire('webglcontextrestored');
  n.run(40000);
  assert.deepEqual(n.lines.slice(2), ['renderer webgl2: restored; gpu WebKit WebGL']);
  assert.equal(n.host.children[0], n.canvas, 'the WebGL2 canvas back in the stage');
  assert.ok(n.frames.filter((f) => f.at > 11000).every((f) => f.kind === 'webgl2'));
  // Lost for good: the painter keeps the night.
  const gone = night({ gl: FAST_GPU });
  gone.run(2000);
  gone.canvas.fire('webglcontextlost');
  gone.run(60000);
  assert.deepEqual(gone.lines, [FIRST_LINE, 'renderer 2d: lost context; gpu WebKit WebGL']);
});

test('a restored context is checked again: a software rasteriser gets the painter unless forced', () => {
  const SOFT = 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)';
  for (const [renderer, after, want] of [
    [undefined, 2000, `renderer 2d: software rasteriser by name; gpu ${SOFT}`],
    [undefined, 9000, `renderer 2d: software rasteriser by name; gpu ${SOFT}`],
    ['webgl2', 2000, `renderer webgl2: restored; gpu ${SOFT}`],
  ]) {
    const n = night({ gl: FAST_GPU, renderer });
    n.run(3000);
    n.canvas.fire('webglcontextlost');
    n.run(3000 + after);
    n.canvas.gl = makeFakeGL({ now: () => n.at(), unmasked: SOFT, latency: () => 4 });
    n.canvas.fire('webglcontextrestored');
    n.run(30000);
    assert.equal(n.lines.at(-1), want, `${renderer || 'default'} after ${after} ms: ${n.lines.join(' | ')}`);
    const kind = want.includes('webgl2') ? 'webgl2' : '2d';
    assert.ok(n.frames.filter((f) => f.at > 3000 + after).every((f) => f.kind === kind));
  }
});

test('a GPU behind for 40 s: the painter, and WebGL2 back at the first retry once it keeps up; its old canvas stays out', () => {
  let now = 0;
  const n = night({ gl: { unmasked: null, latency: () => (now < 40000 ? 1e9 : 4) } });
  const next = display(60);
  n.run(40000, (at, drew, kind) => { now = next(at, drew, kind); return now; });
  assert.equal(n.lines.length, 2, n.lines.join(' | '));
  const gaveWay = n.lineTimes[1];
  const glCanvas = n.canvas;
  assert.equal(glCanvas.fire('webglcontextlost'), false, 'its loss is not kept for a restore');
  glCanvas.fire('webglcontextrestored');
  n.run(gaveWay + 119000, (at, drew, kind) => { now = next(at, drew, kind); return now; });
  assert.equal(n.lines.length, 2, n.lines.join(' | '));
  assert.ok(n.frames.filter((f) => f.at > gaveWay + 100).every((f) => f.kind === '2d' || f.canvas !== n.host.children[0]));
  assert.notEqual(n.host.children[0], glCanvas);
  n.run(gaveWay + 150000, (at, drew, kind) => { now = next(at, drew, kind); return now; });
  assert.deepEqual(n.lines.slice(2), ['renderer webgl2: tried again; gpu WebKit WebGL']);
  const back = n.lineTimes[2] - gaveWay;
  assert.ok(back >= 135000 && back <= 137000, `back ${back} ms after it gave way`);
  const shown = n.host.children[0];
  assert.notEqual(shown, glCanvas);
  assert.equal(n.contexts.length, 2, 'on a fresh canvas with a fresh context');
  assert.ok(n.frames.filter((f) => f.at > n.lineTimes[2]).every((f) => f.kind === 'webgl2' && f.canvas === shown));
  // Off screen until then, beside the painter.
  const trial = n.frames.filter((f) => f.at > gaveWay + 121000 && f.at < n.lineTimes[2]);
  assert.ok(trial.some((f) => f.kind === 'webgl2') && trial.some((f) => f.kind === '2d'));
});

test('a restored context on a slower GPU is judged', () => {
  const n = night({ gl: FAST_GPU, start: calm(50) });
  n.run(3000);
  n.canvas.fire('webglcontextlost');
  n.run(4000);
  n.canvas.gl = makeFakeGL({ now: () => n.at(), ...SLOW_GPU });
  n.canvas.fire('webglcontextrestored');
  n.run(45000);
  assert.deepEqual(n.lines.slice(0, 2), [FIRST_LINE, 'renderer webgl2: restored; gpu WebKit WebGL']);
  assert.match(n.lines[2] || '', /^renderer 2d: too slow at /, n.lines.join(' | '));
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

test('a painter that cannot hold its rate steps to the slower divisor, also after WebGL2 gave way; forced, it is not judged', () => {
  const start = calm(40);
  const slowPaint = (until) => display(60, { cost: (now, kind) => (kind === '2d' && now < until ? 40 : 0) });
  const cases = [
    ['the painter from the start', null, 40000, 20000],
    ['the painter after WebGL2 gave way', SLOW_GPU, 80000, 55000],
  ];
  for (const [what, gl, until, slowFrom] of cases) {
    const n = night({ gl, start });
    n.run(until + 20000, slowPaint(until));
    assert.equal(n.lines.length, gl ? 2 : 1, `${what}: ${n.lines.join(' | ')}`);
    // Cheap again at `until`: still at the slower step for a while, where unjudged frames would be back at 30.
    const slow = calmRate(n.frames, slowFrom, until, start);
    assert.ok(Math.abs(slow - 20) < 0.5, `${what}: ${slow} frames/s`);
    assert.ok(Math.abs(calmRate(n.frames, until + 2000, until + 20000, start) - 20) < 0.5, `${what}: slower after too`);
  }
  const forced = night({ renderer: '2d', start });
  forced.run(60000, slowPaint(40000));
  assert.deepEqual(forced.lines, ['renderer 2d: forced']);
  assert.ok(Math.abs(calmRate(forced.frames, 42000, 60000, start) - 30) < 0.5, 'forced: back at 30 at once');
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
