// The shipped document in a real Chromium window (1920 x 1080 on its own Xvfb, 60 Hz), with every
// drawing callback made 25 ms dearer: the whole frame still fits its 33 ms step, so the page must
// keep both its rate and its renderer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shippedDocument } from '../browser/helpers.mjs';
import { calmStart, realWindow } from '../../bench/page/real-window.mjs';

// After each animation-frame callback of the page that drew (touched a canvas), the main thread
// is held 25 ms longer, as a slower machine's frame would hold it. Counts every callback.
const DEARER = `(() => {
  let touched = false;
  window.__callbacks = 0;
  const mark = (proto, name) => {
    const f = proto && proto[name];
    if (f) proto[name] = function (...a) { touched = true; return f.apply(this, a); };
  };
  mark(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, 'setTransform');
  mark(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, 'viewport');
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => request((now) => {
    touched = false;
    window.__callbacks++;
    try {
      cb(now);
    } finally {
      if (touched) {
        const until = performance.now() + 25;
        while (performance.now() < until);
      }
    }
  });
})();`;

const WARMUP = 4;
const SECONDS = 20; // past the watch's warm-up and its five windows
let win;

let refresh = 0;

before(async () => {
  win = await realWindow({ warmup: WARMUP, seconds: SECONDS });
  // The window's own refresh, on a page that draws nothing.
  await win.tab.goto('about:blank');
  refresh = await win.tab.evaluate(() => new Promise((done) => {
    let n = 0;
    let from = null;
    const step = (now) => {
      if (from === null) from = now;
      else n++;
      if (now - from < 2000) requestAnimationFrame(step);
      else done((1000 * n) / (now - from));
    };
    requestAnimationFrame(step);
  }));
  await win.tab.addInitScript(DEARER);
});

after(async () => {
  await win?.close();
});

const t = calmStart(1000, WARMUP + SECONDS + 10);

for (const [what, query] of [['the default page', `?t=${t}`], ['renderer=2d', `?renderer=2d&t=${t}`]]) {
  test(`${what}: frames costing 25 ms more keep about 30 frames a second and the renderer`, async () => {
    const line = () => win.tab.evaluate(() => document.getElementById('stage').dataset.renderer);
    const m = await win.measure(shippedDocument() + query, () => ({
      callbacks: window.__callbacks, at: performance.now(),
      line: document.getElementById('stage').dataset.renderer,
    }));
    const end = await win.tab.evaluate(() => ({ callbacks: window.__callbacks, at: performance.now() }));
    const hz = (1000 * (end.callbacks - m.info.callbacks)) / (end.at - m.info.at);
    const last = await line();
    console.log(`${what}: ${m.fps.toFixed(1)} frames/s over ${SECONDS} s on a ${refresh.toFixed(1)} Hz window,` +
      ` callbacks at ${hz.toFixed(1)} Hz; ${last}`);
    assert.ok(refresh > 55 && refresh < 65, `the window refreshes at ${refresh.toFixed(1)} Hz`);
    assert.ok(m.fps >= 26, `${m.fps.toFixed(1)} frames/s`);
    assert.equal(last, m.info.line, 'the renderer chosen at the start is kept');
    assert.doesNotMatch(last, /2d-low|too slow/);
  });
}
