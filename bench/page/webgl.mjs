// The WebGL2 path of the shipped page in headless Chromium: for each frame the runner draws, the
// page's script time (the animation-frame callback: runner and renderer) and the time until the
// GPU is done with the frame (a one-pixel read waits for it). Medians over `frames` drawn frames.
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../../tools/chromium.mjs';

// Times every animation-frame callback that draws with WebGL2, and lets frames run freely.
const TIMING = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  const P = WebGL2RenderingContext.prototype;
  let draws = 0;
  const draw = P.drawArrays;
  P.drawArrays = function (...a) { draws += 1; return draw.apply(this, a); };
  window.__times = [];
  window.requestAnimationFrame = (cb) => request((now) => {
    const before = draws;
    const t0 = performance.now();
    cb(now);
    const t1 = performance.now();
    if (draws === before) return;
    const gl = document.getElementById('night').getContext('webgl2');
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    window.__times.push([t1 - t0, performance.now() - t0]);
  });
})();`;

export async function webglTimes(doc, frames) {
  const results = [];
  for (const scale of [1, 2]) {
    const browser = await launchChromium({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: scale });
    try {
      const page = await browser.context.newPage();
      await page.addInitScript(TIMING);
      await page.goto(pathToFileURL(doc).href + '?t=100&renderer=webgl2'); // forced: it measures WebGL2
      await page.waitForFunction((n) => window.__times.length >= n, frames + 5, { polling: 100, timeout: 600000 });
      const info = await page.evaluate(() => {
        const c = document.getElementById('night');
        const gl = c.getContext('webgl2');
        return { pw: c.width, ph: c.height, format: gl && gl.drawingBufferFormat === gl.RGB8 ? 'RGB8' : 'RGBA8',
          times: window.__times.slice(5) };
      });
      const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
      results.push({ pw: info.pw, ph: info.ph, format: info.format, script: median(info.times.map((t) => t[0])),
        done: median(info.times.map((t) => t[1])) });
    } finally {
      await browser.close();
    }
  }
  return results;
}
