// The shipped document drawing with WebGL2 in a real Chromium window (480 x 270 on its own Xvfb,
// 60 Hz). Chromium's WebGL2 here is its software rasteriser, which the page rightly refuses; a
// wrapper of this test's own hides what gives it away (the rasteriser's name and the browser's
// performance caveat), so that the page takes it for a GPU, and the window is small enough for it
// to keep up. Then: frames whose main-thread work takes 45 ms, and 30 s of another program's load
// on every callback, keep WebGL2 (a slower divisor is the answer); a GPU whose fences stay
// unpassed for 40 s sends the night to the painter, and WebGL2 comes back at the first retry.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shippedDocument } from '../browser/helpers.mjs';
import { calmStart, realWindow } from '../../bench/page/real-window.mjs';

// Test-only: WebGL2 without the caveat and without the renderer's name; fences held unpassed
// until `__holdFencesUntil`; every drawing callback held until it has taken `__frameMs`, every
// callback until `__loadUntil` held `__loadMs`; the renderer lines and the stage's canvases as
// they change.
const GPU_WRAPPER = `(() => {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, attributes) {
    if (kind === 'webgl2' && attributes) {
      attributes = { ...attributes };
      delete attributes.failIfMajorPerformanceCaveat;
    }
    return getContext.call(this, kind, attributes);
  };
  const gl = WebGL2RenderingContext.prototype;
  const getExtension = gl.getExtension;
  gl.getExtension = function (name) {
    return name === 'WEBGL_debug_renderer_info' ? null : getExtension.call(this, name);
  };
  const getParameter = gl.getParameter;
  gl.getParameter = function (what) {
    return what === this.RENDERER ? 'WebKit WebGL' : getParameter.call(this, what);
  };
  window.__holdFencesUntil = 0;
  const getSyncParameter = gl.getSyncParameter;
  gl.getSyncParameter = function (sync, what) {
    if (what === this.SYNC_STATUS && performance.now() < window.__holdFencesUntil) return this.UNSIGNALED;
    return getSyncParameter.call(this, sync, what);
  };
  window.__frameMs = 0;
  window.__loadMs = 0;
  window.__loadUntil = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => request((now) => {
    const start = performance.now();
    try {
      cb(now);
    } finally {
      let until = window.__touched ? start + window.__frameMs : start;
      if (start < window.__loadUntil) until = Math.max(until, start + window.__loadMs);
      while (performance.now() < until);
    }
  });
  window.__lines = [];
  window.__canvases = [];
  document.addEventListener('DOMContentLoaded', () => {
    const stage = document.getElementById('stage');
    const note = () => {
      const line = stage.dataset.renderer;
      if (line && line !== window.__lines.at(-1)?.line) window.__lines.push({ line, at: performance.now() });
      window.__canvases.push(stage.querySelectorAll('canvas').length);
    };
    note();
    new MutationObserver(note).observe(stage, { attributes: true, childList: true });
  });
})();`;

let win;

before(async () => {
  win = await realWindow({ warmup: 0, seconds: 0, width: 480, height: 270 });
  await win.tab.addInitScript(GPU_WRAPPER);
});

after(async () => {
  await win?.close();
});

const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));
const t = calmStart(2000, 60);

// Opens the night, runs `setup` in the page, and gives a reader of the lines and the drawn frames.
async function night(setup = () => {}, arg = null) {
  await win.tab.goto(shippedDocument() + `?t=${t}`);
  await win.tab.evaluate(setup, arg);
  return () => win.tab.evaluate(() => ({ lines: window.__lines, canvases: window.__canvases, drawn: window.__drawn,
    at: performance.now() }));
}

// Frames drawn per second between two readings.
const rate = (a, b) => (1000 * (b.drawn - a.drawn)) / (b.at - a.at);

const FIRST = /^renderer webgl2: default; gpu WebKit WebGL$/;
// Chromium here may lose a first context as its GPU process settles on the software rasteriser,
// and restore it a second later: a restore keeps WebGL2, as it should.
const KEPT = /^renderer webgl2: (default|restored); gpu WebKit WebGL$/;
const switches = (lines) => lines.filter((l) => !/^renderer webgl2: restored;/.test(l.line));

test('WebGL2 frames whose main-thread work takes 45 ms keep WebGL2, at a slower divisor', async () => {
  const read = await night(() => { window.__frameMs = 45; });
  await sleep(30);
  const a = await read();
  await sleep(10);
  const b = await read();
  const lines = b.lines.map((l) => l.line);
  const figures = `${rate(a, b).toFixed(1)} frames/s from 30 to 40 s; ` +
    b.lines.map((l) => `${(l.at / 1000).toFixed(1)} s: ${l.line}`).join(' | ');
  console.log(`45 ms frames: ${figures}`);
  assert.match(lines[0] || '', FIRST, `the page takes the wrapped WebGL2 for a GPU: ${figures}`);
  assert.ok(lines.every((l) => KEPT.test(l)), `the renderer is kept: ${figures}`);
  // 20 frames a second at every 3rd refresh; a busy machine may lose some, never gain.
  assert.ok(rate(a, b) > 10 && rate(a, b) < 22, figures);
});

test('30 s of another program\'s load at 60 ms a callback keep WebGL2', async () => {
  const read = await night(() => { window.__loadMs = 60; window.__loadUntil = performance.now() + 3000 + 30000; });
  await sleep(3 + 30 + 10);
  const b = await read();
  const lines = b.lines.map((l) => l.line);
  console.log(`30 s of load: ${lines.join(' | ')}`);
  assert.match(lines[0] || '', FIRST);
  assert.ok(lines.every((l) => KEPT.test(l)), lines.join(' | '));
});

test('fences held unpassed for 40 s: the painter, then WebGL2 back at the first retry, nothing flashing', async () => {
  const read = await night(() => { window.__holdFencesUntil = performance.now() + 40000; });
  const started = (await read()).at;
  let got = await read();
  // Given up within the 40 s; tried again 2 minutes later, judged over 15 s.
  for (let i = 0; i < 240 && switches(got.lines).length < 3; i++) {
    await sleep(1);
    got = await read();
  }
  got.lines = switches(got.lines);
  const lines = got.lines.map((l) => l.line);
  const times = got.lines.map((l) => ((l.at - started) / 1000).toFixed(1));
  const figures = lines.map((l, i) => `${times[i]} s: ${l}`).join(' | ');
  console.log(`fences held 40 s: ${figures}`);
  assert.match(lines[0] || '', FIRST);
  assert.match(lines[1] || '', /^renderer 2d: too slow at \d+\.\d frames\/s; gpu WebKit WebGL$/, figures);
  assert.ok(got.lines[1].at - started < 40000, `given up while the fences were held: ${figures}`);
  assert.equal(lines[2], 'renderer webgl2: tried again; gpu WebKit WebGL', figures);
  const back = (got.lines[2].at - got.lines[1].at) / 1000;
  assert.ok(back >= 130 && back < 180, `back ${back.toFixed(1)} s after it gave way: ${figures}`);
  assert.ok(got.canvases.every((n) => n === 1), `one canvas in the stage at every change: ${got.canvases}`);
  await sleep(3);
  const drawn = await read();
  assert.ok(rate(got, drawn) > 15, `drawing with WebGL2 again at ${rate(got, drawn).toFixed(1)} frames/s`);
});
