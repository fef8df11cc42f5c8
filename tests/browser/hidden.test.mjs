// A page hidden for a long time and shown again, as a host does while the displays are off: the
// browser gives it no animation frames meanwhile, and the first ones after it carry the new time.
// The page's clock and frames are driven here, so the gap takes no real time and every moment
// is known exactly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openNight } from './helpers.mjs';
import { READ_CODES } from './gl-helpers.mjs';
import { shootingActive } from '../../page/src/model.js';

// The document's time, its frames and its visibility, under the test's hand. `__run(n)` delivers n
// frames one refresh apart and notes for each whether it drew and, when it did, a digest of the
// canvas; `__hide()` and `__show(gapMs)` hide the document and show it again gapMs later.
const DRIVEN = `(() => {
  const REFRESH = 1000 / 60;
  let now = 1000;
  const wallStart = Date.now();
  performance.now = () => now;
  Date.now = () => wallStart + now;
  let hidden = false;
  Object.defineProperty(document, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible') });
  Object.defineProperty(document, 'hidden', { get: () => hidden });
  let draws = 0;
  const counted = (proto, name) => {
    const real = proto[name];
    proto[name] = function (...a) { draws += 1; return real.apply(this, a); };
  };
  for (const name of ['fillRect', 'drawImage', 'fill', 'stroke']) counted(CanvasRenderingContext2D.prototype, name);
  for (const name of ['drawArrays', 'drawArraysInstanced']) counted(WebGL2RenderingContext.prototype, name);
  ${READ_CODES}
  function digest() {
    const c = document.getElementById('night');
    const gl = c.getContext('webgl2');
    const rows = gl ? readCodes(gl).rows : c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < rows.length; i++) h = Math.imul(h ^ rows[i], 16777619);
    return (h >>> 0).toString(16) + ':' + (gl ? 'webgl2' : '2d');
  }
  let queue = [];
  window.requestAnimationFrame = (cb) => { queue.push(cb); return queue.length; };
  window.cancelAnimationFrame = () => {};
  window.__frames = [];
  window.__run = (n) => {
    for (let i = 0; i < n && !hidden; i++) {
      now += REFRESH;
      const due = queue;
      queue = [];
      const before = draws;
      for (const cb of due) cb(now);
      const drew = draws > before;
      window.__frames.push({ now, drew, digest: drew ? digest() : null });
    }
  };
  window.__hide = () => { hidden = true; document.dispatchEvent(new Event('visibilitychange')); };
  window.__show = (gapMs) => {
    now += gapMs;
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
  };
})();`;

let browser;
before(async () => {
  browser = await launchChromium({ viewport: { width: 640, height: 360 } });
});
after(async () => {
  await browser?.close();
});

const T0 = 1000;
const GAP_MS = 20 * 60 * 1000;

// Draw pattern as text: '#' drawn, '.' skipped.
const pattern = (frames) => frames.map((f) => (f.drew ? '#' : '.')).join('');

for (const renderer of ['2d', 'webgl2']) {
  test(`${renderer}: after a long hidden gap the first frame shows the right moment and the pacing stays`, async () => {
    // No shooting star in the moments drawn here: it would draw every refresh.
    for (const s of [T0, T0 + 4, T0 + GAP_MS / 1000, T0 + GAP_MS / 1000 + 4]) {
      for (let x = s; x < s + 1; x += 0.01) assert.equal(shootingActive(x), false, `no shooting star at ${x}`);
    }
    const page = await openNight(browser.context, `?renderer=${renderer}&t=${T0}`, { oneFrame: false, init: [DRIVEN] });
    try {
      const chosen = () => page.evaluate(() => document.getElementById('night').parentNode.getAttribute('data-renderer'));
      await page.evaluate(() => window.__run(120));
      const before = await page.evaluate(() => window.__frames.splice(0));
      const rendererBefore = await chosen();
      await page.evaluate(() => window.__hide());
      await page.evaluate(() => window.__run(10)); // nothing arrives while hidden
      assert.equal(await page.evaluate(() => window.__frames.length), 0);
      await page.evaluate((gap) => window.__show(gap), GAP_MS);
      await page.evaluate(() => window.__run(120));
      const afterGap = await page.evaluate(() => window.__frames.splice(0));

      // Before and after the gap the same even pace: every second refresh on 60 Hz for 24 frames a second.
      const steady = (frames) => pattern(frames).slice(10);
      assert.match(steady(before), /^(#\.|\.#)+$/, 'paced before');
      assert.match(steady(afterGap), /^(#\.|\.#)+$/, 'paced after, not drawing back to back nor catching up');
      assert.equal(await chosen(), rendererBefore, 'the same renderer after the gap');
      const firstDrawn = afterGap.findIndex((f) => f.drew);
      assert.ok(firstDrawn >= 0 && firstDrawn <= 1, `drawn at once after the gap (frame ${firstDrawn})`);

      // The moment shown is the one a page opened at that moment shows.
      const firstNow = before[0].now;
      const t = T0 + (afterGap[firstDrawn].now - firstNow) / 1000;
      // From the first frame: 120 refreshes, the gap and the frames after it; no time lost or caught up.
      assert.ok(Math.abs(t - (T0 + (120 + firstDrawn) / 60 + GAP_MS / 1000)) < 1e-6, `t ${t}`);
      const fresh = await openNight(browser.context, `?renderer=${renderer}&t=${t}`, { oneFrame: false, init: [DRIVEN] });
      try {
        await fresh.evaluate(() => window.__run(1));
        const [first] = await fresh.evaluate(() => window.__frames);
        assert.ok(first.drew, 'the fresh page draws its first frame');
        assert.equal(afterGap[firstDrawn].digest, first.digest, 'the same picture as a page opened at that moment');
      } finally {
        await fresh.close();
      }
      assert.deepEqual(page.errors, []);
    } finally {
      await page.close();
    }
  });
}
