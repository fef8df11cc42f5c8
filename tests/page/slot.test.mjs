// The renderer slot and the canvas fit alone, without the runner: what the slot draws with, the
// canvases it puts in the stage, its state, its verdicts, WebGL2 tried again off screen, and a loss
// and restore; the fit's size changes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, stage } from './fakes.mjs';
import { makeClock, clockFrame } from '../../page/src/pacing.js';
import { makeSlot, slotStart, slotPollFences, slotJudge, slotDraw, slotStop, RESTORE_WAIT_MS, RETRY_MINUTES,
  WEBGL2, WAITING, LOST, GIVEN_UP, PAINTER, STOPPED } from '../../page/src/slot.js';
import { makeFit, fitCanvas } from '../../page/src/fit.js';

// A slot over renderers that record their draws; `gl` false: no WebGL2 at all. `gpu.ms` is the
// GPU's own time for every renderer's frames, `gpu.refuse` makes the next set-up fail the way
// makeGL refuses a software rasteriser (releasing the context itself).
function slotOn({ gl = true, renderer } = {}) {
  const root = useFakeRoot();
  const { host, canvas } = stage(root);
  const drawn = [];
  const canvases = [];
  const lines = [];
  const released = new Map(); // canvas -> how often its context was released
  const release = (c) => released.set(c, (released.get(c) || 0) + 1);
  const gpu = { ms: 4, refuse: false };
  const made = [];
  const parts = {
    makeGL(c, said) {
      said.gpu = 'Test GPU';
      if (!gl) return null;
      c.refuse2d = true;
      if (gpu.refuse) {
        said.reason = 'software rasteriser by name';
        release(c);
        return null;
      }
      made.push(c);
      return { gpu: 'Test GPU', draw: (pw, ph, t) => drawn.push(['webgl2', c, t]), gpuTime: () => gpu.ms,
        release: () => release(c) };
    },
    paint: (ctx, pw, ph, t) => drawn.push(['2d', ctx.canvas, t]),
  };
  const clock = makeClock(24, 0, () => false);
  const slot = makeSlot(root, parts, canvas, clock, { renderer, onRenderer: (line) => lines.push(line) }, (c) => canvases.push(c));
  slotStart(slot);
  let now = 0;
  // Callbacks at 60 Hz until `until` ms, as the runner makes them, a drawn frame holding the next
  // callback back `cost` ms; gives the divisors seen.
  const period = 1000 / 60;
  const run = (until, cost = 0) => {
    const divisors = new Set();
    while (now < until) {
      const at = now;
      const draw = clockFrame(clock, at);
      slotPollFences(slot, at);
      const k = Math.round(at / period);
      now = (k + 1) * period;
      if (!draw) continue;
      slotJudge(slot, at);
      slotDraw(slot, at, at / 1000);
      divisors.add(clock.divisor);
      now = Math.max(k + 1, Math.ceil((k * period + cost) / period - 1e-9)) * period;
    }
    return divisors;
  };
  return { root, host, canvas, slot, clock, drawn, canvases, lines, released, gpu, made, run, at: () => now };
}

test('a slot draws with what it chose, and puts a fresh canvas in the stage for the painter only when it must', () => {
  const gl = slotOn();
  slotDraw(gl.slot, 0, 5);
  assert.deepEqual(gl.drawn, [['webgl2', gl.canvas, 5]]);
  assert.deepEqual(gl.lines, ['renderer webgl2: default; gpu Test GPU']);
  assert.deepEqual(gl.canvases, []);
  assert.equal(gl.slot.state, WEBGL2);
  const none = slotOn({ gl: false });
  slotDraw(none.slot, 0, 5);
  assert.deepEqual(none.drawn, [['2d', none.canvas, 5]], 'the first canvas serves when it holds no WebGL2 context');
  assert.deepEqual(none.lines, ['renderer 2d: no WebGL2; gpu Test GPU']);
  assert.equal(none.slot.state, PAINTER);
});

test('a GPU behind its frames: the slowest step first, then the painter on a fresh canvas, the context released once', () => {
  const s = slotOn();
  s.gpu.ms = 60; // above the 33.3 ms of every 2nd refresh, and the 50 ms of every 3rd
  assert.deepEqual([...s.run(14000)].filter((d) => d > 0), [2]);
  s.run(17000);
  assert.equal(s.clock.divisor, 3, 'the slowest step at about 15 s');
  assert.deepEqual(s.lines, ['renderer webgl2: default; gpu Test GPU'], 'nothing switched yet');
  s.run(40000);
  assert.equal(s.lines.length, 2);
  assert.match(s.lines[1], /^renderer 2d: too slow at 20\.0 frames\/s; gpu Test GPU$/);
  assert.equal(s.slot.state, GIVEN_UP);
  assert.equal(s.canvases.length, 1);
  assert.equal(s.host.children[0], s.canvases[0]);
  assert.notEqual(s.canvases[0], s.canvas);
  assert.deepEqual([...s.released], [[s.canvas, 1]]);
  assert.equal(s.clock.divisor, 2, 'the painter is paced by the table again');
  // Late frames alone (the GPU on time) only ever step the divisor.
  const cpu = slotOn();
  cpu.run(2000);
  assert.deepEqual([...cpu.run(120000, 45)], [2, 3]);
  assert.equal(cpu.slot.state, WEBGL2);
  assert.deepEqual(cpu.lines, ['renderer webgl2: default; gpu Test GPU']);
});

test('given up: tried again off screen after 2, 4, 8, 16 and 30 minutes, kept once the GPU keeps up', () => {
  const s = slotOn();
  s.gpu.ms = 60;
  while (s.slot.state !== GIVEN_UP) s.run(s.at() + 100);
  const givenUp = s.at();
  const painterCanvas = s.host.children[0];
  let from = givenUp;
  for (const minutes of RETRY_MINUTES.concat([30])) {
    const due = s.slot.retryAt;
    assert.ok(Math.abs(due - from - minutes * 60000) < 250, `the next trial ${(due - from) / 60000} min later, not ${minutes}`);
    const trials = s.made.length;
    s.run(due - 1000);
    assert.equal(s.made.length, trials, `no trial before ${minutes} min`);
    s.run(due + 1000);
    assert.equal(s.made.length, trials + 1, `a trial after ${minutes} min`);
    const trial = s.made.at(-1);
    assert.equal(trial.parentNode, null, 'drawn off screen');
    assert.equal(s.host.children[0], painterCanvas);
    const last = s.drawn.slice(-4).map(([kind, c]) => [kind, c === trial, c === painterCanvas]);
    assert.ok(last.some(([kind, off]) => kind === 'webgl2' && off) && last.some(([kind, , on]) => kind === '2d' && on),
      'the painter on screen and WebGL2 off screen, side by side');
    while (s.slot.trial) s.run(s.at() + 100);
    from = s.at();
    assert.ok(from - due > 14000 && from - due < 16500, `judged over ${from - due} ms`);
    assert.equal(s.released.get(trial), 1, `the trial after ${minutes} min given back`);
    assert.equal(s.slot.state, GIVEN_UP);
    assert.equal(s.lines.length, 2, 'nothing said');
  }
  assert.ok(s.at() - givenUp < 92 * 60000);
  // The GPU keeps up again: the next trial is kept, its canvas put in the stage.
  s.gpu.ms = 4;
  s.run(s.at() + 31 * 60000);
  const back = s.made.at(-1);
  assert.equal(s.slot.state, WEBGL2);
  assert.equal(s.host.children[0], back);
  assert.equal(s.canvases.at(-1), back, 'told of the canvas');
  assert.equal(s.lines.at(-1), 'renderer webgl2: tried again; gpu Test GPU');
  assert.equal(s.released.get(back), undefined);
  const after = s.drawn.filter(([, , t]) => t * 1000 > s.at() - 5000);
  assert.ok(after.length > 100 && after.every(([kind, c]) => kind === 'webgl2' && c === back), 'WebGL2 alone from then on');
  // The first canvas's events say nothing any more.
  assert.equal(s.canvas.fire('webglcontextlost'), false);
  s.canvas.fire('webglcontextrestored');
  assert.equal(s.slot.state, WEBGL2);
  assert.equal(s.host.children[0], back);
});

test('a loss: the painter after the wait, on a fresh canvas; the restore puts the WebGL2 canvas back', () => {
  const { root, slot, host, canvas, canvases, lines, drawn } = slotOn();
  canvas.fire('webglcontextlost');
  assert.equal(slot.state, WAITING);
  assert.deepEqual([...root.timers.values()].map((t) => t.ms), [RESTORE_WAIT_MS]);
  assert.equal(RESTORE_WAIT_MS, 5000);
  slotDraw(slot, 0, 0.5);
  assert.deepEqual(drawn, [['webgl2', canvas, 0.5]], 'the lost context drawn on while waiting (which shows nothing)');
  root.runTimers();
  assert.equal(slot.state, LOST);
  assert.deepEqual(canvases.map((c) => c === canvas), [false]);
  slotDraw(slot, 0, 1);
  assert.equal(drawn.at(-1)[0], '2d');
  canvas.fire('webglcontextrestored');
  assert.equal(slot.state, WEBGL2);
  assert.deepEqual(canvases.map((c) => c === canvas), [false, true], 'told of both canvases');
  assert.equal(host.children[0], canvas);
  slotDraw(slot, 0, 2);
  assert.deepEqual(drawn.at(-1), ['webgl2', canvas, 2]);
  assert.deepEqual(lines.slice(1), ['renderer 2d: lost context; gpu Test GPU', 'renderer webgl2: restored; gpu Test GPU']);
  // Stopped while waiting: the wait is over and nothing changes.
  canvas.fire('webglcontextlost');
  slotStop(slot);
  assert.equal(slot.state, STOPPED);
  assert.equal(root.timers.size, 0);
});

test('a restore that reads as software: the painter for good, the context released once, by the set-up that refused it', () => {
  for (const wait of [false, true]) {
    const s = slotOn();
    s.canvas.fire('webglcontextlost');
    if (wait) s.root.runTimers();
    s.gpu.refuse = true;
    s.canvas.fire('webglcontextrestored');
    assert.equal(s.slot.state, PAINTER);
    assert.equal(s.lines.at(-1), 'renderer 2d: software rasteriser by name; gpu Test GPU');
    assert.deepEqual([...s.released], [[s.canvas, 1]], `released once (${wait ? 'after' : 'within'} the wait)`);
    assert.notEqual(s.host.children[0], s.canvas);
    s.run(60 * 60000);
    assert.equal(s.made.length, 1, 'never tried again');
  }
});

test('the fit sets the device size only when it differs, and says so', () => {
  const root = useFakeRoot({ devicePixelRatio: 1.25 });
  const { host, canvas } = stage(root, { width: 1366, height: 768 });
  const fit = makeFit(root, host);
  assert.equal(fitCanvas(fit, canvas), true);
  assert.deepEqual([canvas.width, canvas.height, canvas.style.width], [1708, 960, '1366px']);
  assert.equal(fitCanvas(fit, canvas), false);
  host.clientHeight = 700;
  assert.equal(fitCanvas(fit, canvas), true);
  assert.equal(canvas.height, 875);
});
