// The renderer slot and the canvas fit alone, without the runner: what the slot draws with, the
// canvases it puts in the stage, its verdict, and a loss and restore; the fit's size changes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, stage } from './fakes.mjs';
import { makeSlot, slotStart, slotJudge, slotDraw, slotStop, RESTORE_WAIT_MS } from '../../page/src/slot.js';
import { makeFit, fitCanvas } from '../../page/src/fit.js';

// A slot over a renderer that records its draws; `gl` false: no WebGL2 at all.
function slotOn({ gl = true, renderer } = {}) {
  const root = useFakeRoot();
  const { host, canvas } = stage(root);
  const drawn = [];
  const canvases = [];
  const lines = [];
  const parts = {
    makeGL(c, said) {
      said.gpu = 'Test GPU';
      if (!gl) return null;
      c.refuse2d = true;
      return { gpu: 'Test GPU', draw: (pw, ph, t) => drawn.push(['webgl2', c, t]) };
    },
    paint: (ctx, pw, ph, t, scene, cheap) => drawn.push([cheap ? '2d-low' : '2d', ctx.canvas, t]),
  };
  const slot = makeSlot(root, parts, canvas, { renderer, onRenderer: (line) => lines.push(line) }, (c) => canvases.push(c));
  slotStart(slot);
  return { root, host, canvas, slot, drawn, canvases, lines };
}

test('a slot draws with what it chose, and puts a fresh canvas in the stage for the painter only when it must', () => {
  const gl = slotOn();
  slotDraw(gl.slot, 0, 5, 1000 / 30);
  assert.deepEqual(gl.drawn, [['webgl2', gl.canvas, 5]]);
  assert.deepEqual(gl.lines, ['renderer webgl2: default; gpu Test GPU']);
  assert.deepEqual(gl.canvases, []);
  const none = slotOn({ gl: false });
  slotDraw(none.slot, 0, 5, 1000 / 30);
  assert.deepEqual(none.drawn, [['2d', none.canvas, 5]], 'the first canvas serves when it holds no WebGL2 context');
  assert.deepEqual(none.lines, ['renderer 2d: no WebGL2; gpu Test GPU']);
});

test('the verdict: WebGL2 gives way after about 15 s of slow frames, on a fresh canvas the slot reports', () => {
  const { slot, host, canvas, canvases, lines } = slotOn();
  let now = 0;
  for (; now < 30000 && lines.length === 1; now += 50) slotJudge(slot, now, 1000 / 30);
  assert.ok(now > 15000 && now < 15300, `gave way at ${now} ms`);
  assert.match(lines[1], /^renderer 2d: too slow at 20\.0 frames\/s; gpu Test GPU$/);
  assert.equal(canvases.length, 1);
  assert.equal(host.children[0], canvases[0]);
  assert.notEqual(canvases[0], canvas);
  assert.equal(slot.canvas, canvases[0]);
});

test('a loss: the painter after the wait, on a fresh canvas; the restore puts the WebGL2 canvas back', () => {
  const { root, slot, host, canvas, canvases, lines, drawn } = slotOn();
  canvas.fire('webglcontextlost');
  assert.deepEqual([...root.timers.values()].map((t) => t.ms), [RESTORE_WAIT_MS]);
  assert.equal(RESTORE_WAIT_MS, 5000);
  root.runTimers();
  assert.deepEqual(canvases.map((c) => c === canvas), [false]);
  slotDraw(slot, 0, 1, 1000 / 30);
  assert.equal(drawn.at(-1)[0], '2d');
  canvas.fire('webglcontextrestored');
  assert.deepEqual(canvases.map((c) => c === canvas), [false, true], 'told of both canvases');
  assert.equal(host.children[0], canvas);
  slotDraw(slot, 0, 2, 1000 / 30);
  assert.deepEqual(drawn.at(-1), ['webgl2', canvas, 2]);
  assert.deepEqual(lines.slice(1), ['renderer 2d: lost context; gpu Test GPU', 'renderer webgl2: restored; gpu Test GPU']);
  // Stopped while waiting: the wait is over and nothing changes.
  canvas.fire('webglcontextlost');
  slotStop(slot);
  assert.equal(root.timers.size, 0);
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
