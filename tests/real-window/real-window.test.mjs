// The shipped document in a real Chromium window (1920 x 1080 on its own Xvfb, 60 Hz), with every
// drawing callback made to take 23 ms in all: well past one refresh, so that frames paced by
// counting callbacks come at 20 to 24 a second, and with room left in the 33 ms step for the
// browser's own compositing, so the page must keep both its rate and its renderer. The page's own
// share is measured, so that a slower or busier machine still gets the same frames, not 23 ms on
// top of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shippedDocument } from '../browser/helpers.mjs';
import { calmStart, realWindow } from '../../bench/page/real-window.mjs';

const FRAME_MS = 23;

// After each animation-frame callback of the page that drew (touched a canvas, as the window's
// frame counter marks it), the main thread is held until the callback has taken FRAME_MS, as a
// slower machine's frame would hold it. Counts every callback, and the drawing ones' own time.
const DEARER = `(() => {
  window.__callbacks = 0;
  window.__drawing = 0;
  window.__ownMs = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => request((now) => {
    window.__callbacks++;
    const start = performance.now();
    try {
      cb(now);
    } finally {
      if (window.__touched) {
        const end = performance.now();
        window.__drawing++;
        window.__ownMs += end - start;
        const until = start + ${FRAME_MS};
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
  test(`${what}: frames costing ${FRAME_MS} ms keep about 30 frames a second and the renderer`, async () => {
    const line = () => win.tab.evaluate(() => document.getElementById('stage').dataset.renderer);
    // Both run in the page: the counts when the measured stretch begins, and when it ends.
    const m = await win.measure(shippedDocument() + query, () => ({
      callbacks: window.__callbacks, drawing: window.__drawing, ownMs: window.__ownMs, at: performance.now(),
      line: document.getElementById('stage').dataset.renderer,
    }));
    const end = await win.tab.evaluate(() => ({
      callbacks: window.__callbacks, drawing: window.__drawing, ownMs: window.__ownMs, at: performance.now(),
    }));
    const hz = (1000 * (end.callbacks - m.info.callbacks)) / (end.at - m.info.at);
    const ownMs = (end.ownMs - m.info.ownMs) / Math.max(1, end.drawing - m.info.drawing);
    const last = await line();
    const figures = `${m.fps.toFixed(1)} frames/s over ${SECONDS} s on a ${refresh.toFixed(1)} Hz window,` +
      ` callbacks at ${hz.toFixed(1)} Hz, the page's own share of a frame ${ownMs.toFixed(1)} ms`;
    console.log(`${what}: ${figures}; ${last}`);
    assert.ok(refresh > 55 && refresh < 65, `the window refreshes at ${refresh.toFixed(1)} Hz`);
    // A machine whose own share passes the frame's cost is not showing the case under test.
    assert.ok(ownMs < FRAME_MS, `the page's own frames cost ${ownMs.toFixed(1)} ms here, more than ${FRAME_MS} ms`);
    assert.ok(m.fps >= 26, figures);
    assert.equal(last, m.info.line, 'the renderer chosen at the start is kept');
    assert.doesNotMatch(last, /too slow/);
  });
}
