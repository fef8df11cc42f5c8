import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, stage } from './fakes.mjs';
import { hash, shootingActive } from '../../page/src/model.js';
import { startWith } from '../../page/src/runner.js';
import { makeCard } from '../../page/src/card.js';
import { DIVISOR_TABLE } from './displays.mjs';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

// A runner whose painter is watched: every paint call is recorded with its arguments. Its page
// has a WebGL2 renderer only when the test gives the fake window a makeGLForTest.
function watched({ dpr = 1, width = 1920, height = 1080 } = {}) {
  const root = useFakeRoot({ devicePixelRatio: dpr });
  const painted = [];
  const parts = {
    makeGL: (canvas) => (root.makeGLForTest ? root.makeGLForTest(canvas) : null),
    paint(ctx, pw, ph, t, scene) {
      painted.push({ pw, ph, t, scene });
      if (root.failPaint) throw new Error('frame failed');
    },
    makeCard,
  };
  const { host, canvas } = stage(root, { width, height });
  const start = (c, options) => startWith(parts, c, options);
  return { start, root, host, canvas, painted };
}

// Runs `count` animation frames `interval` ms apart, from `from`.
function run(root, count, interval, from = 1000) {
  for (let i = 0; i < count; i++) root.runFrame(from + i * interval);
  return from + count * interval;
}

test('the divisor table for 24 frames a second, as the runner paces cheap frames', () => {
  const offset = 8 + 30 * hash(1) + 1.5; // past the first cycle's shooting star
  for (const [hz, divisor] of DIVISOR_TABLE) {
    const { start, root, canvas, painted } = watched();
    start(canvas, { start: offset, renderer: '2d' });
    const interval = 1000 / hz;
    // The refresh is learnt within the first second; from then on every divisor-th refresh.
    run(root, Math.ceil(hz), interval);
    painted.length = 0;
    run(root, divisor * 40, interval, 1000 + Math.ceil(hz) * interval);
    assert.equal(painted.length, 40, `${hz} Hz: one in ${divisor}`);
    const gaps = painted.slice(1).map((p, i) => Math.round((p.t - painted[i].t) * hz));
    assert.ok(gaps.every((g) => g === divisor), `${hz} Hz: evenly spaced ${gaps}`);
  }
});

test('before the refresh is known: the target rate by time, never two callbacks in a row', () => {
  for (const hz of [60, 120, 144, 240]) {
    const { start, root, canvas, painted } = watched();
    start(canvas, { start: 1000, renderer: '2d' });
    const drew = [];
    for (let i = 0; i < 16; i++) {
      const before = painted.length;
      root.runFrame(1000 + i * 1000 / hz);
      drew.push(painted.length > before);
    }
    assert.equal(drew[0], true, 'the first callback draws');
    assert.ok(drew.every((d, i) => !(d && drew[i - 1])), `${hz} Hz: ${drew}`);
    const frames = painted.length;
    const most = Math.floor((16 / hz) * 24) + 1;
    assert.ok(frames <= most, `${hz} Hz: ${frames} frames in 16 callbacks, at most ${most}`);
  }
});

test('a shooting star is drawn on every refresh, and the paced frames run on beneath it', () => {
  const { start, root, canvas, painted } = watched();
  const start0 = 8 + 30 * hash(1);
  const offset = start0 - 1.5;
  start(canvas, { start: offset });
  const interval = 1000 / 60;
  const drawn = [];
  for (let i = 0; i < 210; i++) {
    const before = painted.length;
    root.runFrame(1000 + i * interval);
    drawn.push(painted.length > before);
  }
  for (let i = 0; i < 210; i++) {
    const t = offset + i * interval / 1000;
    if (shootingActive(t)) assert.equal(drawn[i], true, `active callback ${i} draws`);
  }
  const active = [...Array(210).keys()].filter((i) => shootingActive(offset + i * interval / 1000));
  assert.ok(active.length >= 76, `${active.length} callbacks during the crossing`);
  // Outside the crossing, once the refresh is learnt, every 2nd refresh draws, and the same
  // refreshes after it as before it: its frames come on top of the paced ones.
  const outside = [...Array(210).keys()].filter((i) => i >= 40 && !active.includes(i));
  const parity = outside.filter((i) => drawn[i]).map((i) => i % 2);
  assert.equal(new Set(parity).size, 1, `one parity: ${parity}`);
  assert.ok(Math.abs(parity.length - outside.length / 2) <= 1, `${parity.length} of ${outside.length} drawn`);
  assert.ok(outside.some((i) => i < active[0]) && outside.some((i) => i > active.at(-1)), 'before and after it');
});

test('the first frame shows the offset; time runs on from there', () => {
  const { start, root, canvas, painted } = watched();
  start(canvas, { start: 0 });
  root.runFrame(5000);
  assert.equal(painted[0].t, 0, 'start 0 is t = 0, not the time of day');
  for (let i = 1; i <= 3; i++) root.runFrame(5000 + i * 1000 / 60);
  near(painted[1].t, 3 / 60, 1e-9, 'second drawn frame, 1/24 s after the first');

  const clock = watched();
  const before = (Date.now() / 1000) % 86400;
  clock.start(clock.canvas, {});
  clock.root.runFrame(123);
  const after = (Date.now() / 1000) % 86400;
  assert.ok(clock.painted[0].t >= before - 1e-3 && clock.painted[0].t <= after + 1e-3 || after < before,
    'without a start option, the time of day in UTC');
});

test('the frame rate defaults to 24 when missing, zero, NaN or no positive number at all', () => {
  // Two seconds at 60 Hz: 24 draws every 2nd refresh once it is learnt, 12 every 5th.
  for (const fps of [undefined, 0, NaN, 12, 'abc', {}, '12', -5, Infinity, null]) {
    const { start, root, canvas, painted } = watched();
    start(canvas, { fps, start: 100 });
    const end = run(root, 60, 1000 / 60);
    painted.length = 0;
    run(root, 60, 1000 / 60, end);
    assert.equal(painted.length, fps === 12 ? 12 : 30, `fps ${String(fps)}`);
  }
});

test('canvas size: device pixels from the ratio, rounded halves up, set only on change', () => {
  const cases = [
    [1.5, 1280, 720, 1920, 1080],
    [1.25, 1366, 768, 1708, 960],
    [undefined, 800, 600, 800, 600],
    [0, 800, 600, 800, 600],
    [2, 0, 0, 1, 1],
  ];
  for (const [dpr, width, height, pw, ph] of cases) {
    const { start, root, canvas, painted } = watched({ dpr, width, height });
    start(canvas, { start: 100 });
    root.runFrame(0);
    assert.deepEqual([canvas.width, canvas.height], [pw, ph], `ratio ${dpr}, ${width} x ${height}`);
    assert.deepEqual([canvas.style.width, canvas.style.height], [`${width}px`, `${height}px`]);
    assert.deepEqual([painted[0].pw, painted[0].ph], [pw, ph]);
  }
});

test('the scene cache survives frames of one size and is replaced when the size changes', () => {
  const { start, root, host, canvas, painted } = watched();
  start(canvas, { start: 100 });
  run(root, 6, 1000 / 60);
  assert.equal(painted.length, 3);
  assert.ok(painted[0].scene === painted[2].scene);
  painted[2].scene.marker = true;
  canvas.style.width = 'touched';
  host.clientWidth = 1000;
  run(root, 2, 1000 / 60, 2000);
  assert.equal(painted[3].pw, 1000);
  assert.ok(painted[3].scene !== painted[2].scene && !painted[3].scene.marker, 'a fresh cache');
  assert.equal(canvas.style.width, '1000px');
});

test('a new ratio with a new CSS size refits the CSS size, also when the device size stays', () => {
  const { start, root, host, canvas, painted } = watched({ dpr: 1, width: 1920, height: 1080 });
  start(canvas, { start: 100 });
  run(root, 2, 1000 / 60);
  const scene = painted[0].scene;
  // Zoomed to 200 %: half the CSS pixels, twice the ratio, the same device pixels.
  root.devicePixelRatio = 2;
  host.clientWidth = 960;
  host.clientHeight = 540;
  run(root, 2, 1000 / 60, 2000);
  assert.deepEqual([canvas.width, canvas.height], [1920, 1080]);
  assert.deepEqual([canvas.style.width, canvas.style.height], ['960px', '540px']);
  assert.equal(painted[1].scene, scene, 'the device size stayed: the cache is kept');
  // A monitor's scale of 1.5 with 1280 x 720 CSS pixels: the same device size again.
  root.devicePixelRatio = 1.5;
  host.clientWidth = 1280;
  host.clientHeight = 720;
  run(root, 2, 1000 / 60, 3000);
  assert.deepEqual([canvas.style.width, canvas.style.height], ['1280px', '720px']);
});

// A ResizeObserver for the fake window: the test reports sizes through `report`.
function withObserver(root, { refuse = false } = {}) {
  const observers = [];
  root.ResizeObserver = class {
    constructor(cb) {
      this.cb = cb;
      this.targets = [];
      observers.push(this);
    }

    observe(target, options) {
      if (refuse) throw new TypeError('no such box');
      this.targets.push([target, options]);
    }

    disconnect() {
      this.targets = [];
    }
  };
  const report = (target, w, h) => {
    for (const o of observers) {
      if (o.targets.some(([t]) => t === target)) {
        o.cb([{ target, devicePixelContentBoxSize: [{ inlineSize: w, blockSize: h }] }]);
      }
    }
  };
  return { observers, report };
}

test('the exact device-pixel size the browser reports is the backing store; rounding where none comes', () => {
  const { start, root, canvas, painted } = watched({ dpr: 1.25, width: 1366, height: 768 });
  const { observers, report } = withObserver(root);
  const handle = start(canvas, { start: 100 });
  assert.equal(observers.length, 1);
  assert.deepEqual(observers[0].targets, [[canvas, { box: 'device-pixel-content-box' }]]);
  root.runFrame(0);
  assert.deepEqual([canvas.width, canvas.height], [1708, 960], 'rounded until a report comes');
  // The layout snapped the canvas to 1707 device pixels: the backing store follows.
  report(canvas, 1707, 960);
  run(root, 2, 1000 / 60, 100);
  assert.deepEqual([canvas.width, canvas.height], [1707, 960]);
  assert.deepEqual([painted.at(-1).pw, painted.at(-1).ph], [1707, 960]);
  assert.deepEqual([canvas.style.width, canvas.style.height], ['1366px', '768px']);
  // A report of another size or scale (as an emulated scale gives) is not the canvas as it is now.
  report(canvas, 1366, 768);
  run(root, 2, 1000 / 60, 200);
  assert.deepEqual([canvas.width, canvas.height], [1708, 960]);
  handle.stop();
  assert.deepEqual(observers[0].targets, [], 'a stopped night watches nothing');

  // Where the box is unknown, observing fails and the rounding serves.
  const old = watched({ dpr: 1.25, width: 1366, height: 768 });
  withObserver(old.root, { refuse: true });
  old.start(old.canvas, { start: 100 });
  old.root.runFrame(0);
  assert.deepEqual([old.canvas.width, old.canvas.height], [1708, 960]);
});

test('the painter on a fresh canvas after a lost WebGL2 context watches that canvas\'s size', () => {
  const w = withRenderer();
  const { observers, report } = withObserver(w.root);
  w.start(w.canvas, { start: 100 });
  w.canvas.fire('webglcontextlost');
  w.root.runTimers();
  const fresh = w.host.children[0];
  assert.deepEqual(observers[0].targets.map(([t]) => t), [fresh]);
  report(w.canvas, 1000, 500); // the old canvas's report counts no more
  w.root.runFrame(0);
  assert.deepEqual([fresh.width, fresh.height], [1920, 1080]);
});

test('a lost or restored 2D context throws the painter\'s cache (and its backdrop) away', () => {
  for (const event of ['contextlost', 'contextrestored']) {
    const { start, root, canvas, painted } = watched();
    start(canvas, { start: 100, renderer: '2d' });
    run(root, 4, 1000 / 60);
    assert.equal(painted[0].scene, painted[1].scene);
    painted[1].scene.backdrop = 'drawn before the loss';
    canvas.fire(event);
    run(root, 2, 1000 / 60, 2000);
    assert.notEqual(painted[2].scene, painted[1].scene, event);
    assert.equal(painted[2].scene.backdrop, undefined, event);
  }
});

test('without a renderer the canvas painter gets an opaque 2D context', () => {
  const { start, root, canvas, painted } = watched();
  start(canvas, { start: 1 });
  assert.deepEqual(canvas.contextRequests.map(([kind, attrs]) => [kind, attrs && attrs.alpha]), [['2d', false]]);
  root.runFrame(0);
  assert.equal(painted.length, 1);
});

test('a WebGL2 renderer draws when there is one, "2d" skips it, and a failed one leaves a fresh canvas', () => {
  const made = [];
  const draws = [];
  const withGL = watched();
  withGL.root.makeGLForTest = (c) => {
    made.push(c);
    return { draw: (pw, ph, t) => draws.push([pw, ph, t]) };
  };
  withGL.start(withGL.canvas, { start: 5, renderer: 'webgl2' });
  withGL.root.runFrame(0);
  assert.deepEqual(made, [withGL.canvas]);
  assert.deepEqual(draws, [[1920, 1080, 5]]);
  assert.equal(withGL.painted.length, 0);
  assert.equal(withGL.canvas.contextRequests.length, 0, 'no 2D context when the renderer draws');

  const skip = watched();
  skip.root.makeGLForTest = () => assert.fail('makeGL must not be called for "2d"');
  skip.start(skip.canvas, { start: 5, renderer: '2d' });
  skip.root.runFrame(0);
  assert.equal(skip.painted.length, 1);

  // The failed set-up took the canvas's WebGL2 context, so it gives no 2D context any more.
  const failed = watched();
  failed.root.makeGLForTest = (c) => {
    c.refuse2d = true;
    return null;
  };
  failed.start(failed.canvas, { start: 5 });
  const fresh = failed.host.children[0];
  assert.notEqual(fresh, failed.canvas);
  assert.equal(fresh.id, 'night');
  assert.equal(fresh.parentNode, failed.host);
  failed.root.runFrame(0);
  assert.equal(failed.painted.length, 1);
  assert.deepEqual([fresh.width, fresh.height], [1920, 1080]);

  const throwing = watched();
  throwing.root.makeGLForTest = () => {
    throw new Error('no WebGL2');
  };
  throwing.start(throwing.canvas, { start: 5 });
  throwing.root.runFrame(0);
  assert.equal(throwing.painted.length, 1, 'a throwing set-up gives way to the painter');
});

test('a failing frame does not end the night', () => {
  const { start, root, canvas, painted } = watched();
  start(canvas, { start: 1 });
  root.failPaint = true;
  assert.throws(() => root.runFrame(0), /frame failed/);
  assert.equal(root.frameQueue.size, 1, 'the next frame was asked for before drawing');
  root.failPaint = false;
  for (let i = 1; i <= 3; i++) root.runFrame(i * 1000 / 60);
  assert.equal(painted.length, 2);
});

test('stop cancels the pending frame and stays stopped', () => {
  const { start, root, canvas, painted } = watched();
  const handle = start(canvas, { start: 1 });
  root.runFrame(0);
  const [pendingId, pendingFrame] = [...root.frameQueue.entries()][0];
  handle.stop();
  assert.deepEqual(root.cancelled, [pendingId]);
  assert.equal(root.frameQueue.size, 0);
  // A callback that was already on its way does nothing and asks for no more.
  pendingFrame(2000);
  assert.equal(root.frameQueue.size, 0);
  handle.stop();
  assert.equal(painted.length, 1);
});

test('the card is made with exact booleans and updated on drawn frames only', () => {
  const { start, root, host, canvas } = watched();
  start(canvas, { start: 1, clock: 'yes', logo: 1, logoSrc: 'w.png' });
  assert.equal(host.children.length, 1, 'no card for values that are not exactly true');

  const withCard = watched();
  withCard.start(withCard.canvas, { start: 1, clock: true, hour12: false });
  const card = withCard.host.children[1];
  assert.equal(card.className, 'night-card');
  const moves = [];
  const drawn = [];
  let lastTransform = null;
  for (let i = 0; i < 40; i++) {
    const before = withCard.painted.length;
    withCard.root.runFrame(1000 + i * 1000 / 60);
    if (withCard.painted.length > before) drawn.push(i);
    if (card.style.transform !== lastTransform) moves.push(i);
    lastTransform = card.style.transform;
  }
  assert.equal(moves[0], 0, 'placed on the first frame');
  assert.ok(drawn.length < 40 && moves.length > 10, `${moves.length} moves in ${drawn.length} frames`);
  assert.ok(moves.every((i) => drawn.includes(i)), `updated on drawn frames only: ${moves} of ${drawn}`);
});

test('the card moves by at most half a second after a stall', () => {
  const { start, root, host, canvas } = watched();
  start(canvas, { start: 1, clock: true });
  const card = host.children[1];
  card.offsetWidth = 100;
  card.offsetHeight = 50;
  root.runFrame(1000);
  const place = () => card.style.transform.match(/-?\d+\.\d/g).map(Number);
  const [x0, y0] = place();
  root.runFrame(1000 + 1000 / 60); // not a drawn frame (every 2nd)
  assert.deepEqual(place(), [x0, y0]);
  root.runFrame(61000); // a minute later, drawn at once
  const [x1, y1] = place();
  assert.ok(Math.abs(Math.abs(x1 - x0) - 6) <= 0.11 && Math.abs(Math.abs(y1 - y0) - 6) <= 0.11,
    `moved ${x1 - x0}, ${y1 - y0}`);
});

// A runner whose page has a WebGL2 renderer that records its draws; `failNext` makes the next
// set-up fail.
function withRenderer() {
  const w = watched();
  const made = [];
  w.root.makeGLForTest = (c) => {
    if (w.failNext) return null;
    const r = { canvas: c, draws: 0, draw() { r.draws++; } };
    c.gl = c.gl || {}; // the canvas now holds a WebGL2 context: no 2D one any more
    c.refuse2d = true;
    made.push(r);
    return r;
  };
  w.made = made;
  return w;
}

test('a lost WebGL2 context that comes back: the renderer is built anew and the night goes on', () => {
  const w = withRenderer();
  w.start(w.canvas, { start: 100 });
  w.root.runFrame(0);
  assert.equal(w.made.length, 1);
  assert.equal(w.canvas.fire('webglcontextlost'), true, 'the loss is prevented from being final');
  w.root.runFrame(1000 / 30);
  assert.equal(w.canvas.fire('webglcontextrestored'), false);
  assert.equal(w.made.length, 2, 'rebuilt on the restored context');
  assert.equal(w.made[1].canvas, w.canvas);
  assert.deepEqual([...w.root.timers.keys()], [], 'the wait for it is over');
  w.root.runFrame(2000 / 30);
  w.root.runFrame(3000 / 30);
  assert.equal(w.made[1].draws, 1, 'the new renderer draws');
  assert.equal(w.painted.length, 0);
  assert.equal(w.host.children[0], w.canvas);
});

test('a lost context that does not come back within 5 s: the painter draws on a fresh canvas until it does', () => {
  const w = withRenderer();
  w.start(w.canvas, { start: 100 });
  w.root.runFrame(0);
  w.canvas.fire('webglcontextlost');
  w.canvas.fire('webglcontextlost'); // a second notice does not start a second wait
  assert.deepEqual(w.root.runTimers(), [5000]);
  const fresh = w.host.children[0];
  assert.notEqual(fresh, w.canvas);
  assert.equal(fresh.id, 'night');
  w.root.runFrame(1000 / 30);
  w.root.runFrame(2000 / 30);
  assert.equal(w.painted.length, 1);
  assert.deepEqual([w.painted[0].pw, w.painted[0].ph], [1920, 1080], 'the fresh canvas is sized first');
  // Coming back late brings WebGL2 back, on its own canvas, watched for size again.
  w.canvas.fire('webglcontextrestored');
  assert.equal(w.made.length, 2);
  assert.equal(w.made[1].canvas, w.canvas);
  assert.equal(w.host.children[0], w.canvas);
  assert.equal(w.canvas.parentNode, w.host);
  w.host.clientWidth = 1000;
  w.root.runFrame(5000);
  assert.equal(w.made[1].draws, 1);
  assert.equal(w.canvas.width, 1000);
  assert.equal(w.painted.length, 1, 'the painter draws no more');
});

test('a rebuild that fails on the restored context gives way to the painter at once', () => {
  const w = withRenderer();
  w.start(w.canvas, { start: 100 });
  w.canvas.fire('webglcontextlost');
  w.failNext = true;
  w.canvas.fire('webglcontextrestored');
  assert.notEqual(w.host.children[0], w.canvas);
  assert.deepEqual([...w.root.timers.keys()], []);
  w.root.runFrame(0);
  assert.equal(w.painted.length, 1);
});

test('a stopped runner stays as it is when its lost context times out', () => {
  const w = withRenderer();
  const handle = w.start(w.canvas, { start: 100 });
  w.canvas.fire('webglcontextlost');
  handle.stop();
  w.root.runTimers();
  assert.equal(w.host.children[0], w.canvas);
});

test('onFirstFrame is told once, right after the first frame is drawn, however many follow', () => {
  for (const failFirst of [false, true]) {
    const { start, root, canvas, painted } = watched();
    const told = [];
    start(canvas, { start: 100, onFirstFrame: () => told.push(painted.length) });
    assert.deepEqual(told, [], 'not before any frame');
    root.failPaint = failFirst;
    if (failFirst) assert.throws(() => root.runFrame(0), /frame failed/);
    else root.runFrame(0);
    root.failPaint = false;
    // A frame that failed to draw is no first frame: the next drawn one is.
    assert.deepEqual(told, failFirst ? [] : [1]);
    run(root, 120, 1000 / 60);
    assert.deepEqual(told, failFirst ? [2] : [1], `told once, after a drawn frame (failing first: ${failFirst})`);
  }
  // A failing listener does not stop the night.
  const { start, root, canvas, painted } = watched();
  start(canvas, { start: 100, onFirstFrame: () => { throw new Error('no host'); } });
  run(root, 60, 1000 / 60);
  assert.ok(painted.length > 20);
});
