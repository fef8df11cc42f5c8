// Benchmark of the night page. Prints figures, asserts nothing.
// 1. One frame of the canvas painter in headless Chromium at 1920x1080 and 3840x2160 (median).
// 2. One frame of the WebGL2 renderer there (software rendering here): script time, and time
//    until the GPU is done (median).
// 3. Frames the runner draws per second against a fake animation-frame clock (60, 120, 144 Hz).
// Run: node bench/page/bench.mjs [frames]
import { existsSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { launchChromium, ONE_FRAME } from '../../tools/chromium.mjs';
import { useFakeRoot, stage } from '../../tests/page/fakes.mjs';
import { startWith } from '../../page/src/runner.js';
import { shootingActive } from '../../page/src/model.js';
import { webglTimes } from './webgl.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const FRAMES = Number(process.argv[2]) || 120;

async function painterTimes() {
  const doc = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
  if (!existsSync(doc)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), doc], { stdio: 'inherit' });
  const browser = await launchChromium({ viewport: { width: 640, height: 360 } });
  try {
    const page = await browser.context.newPage();
    await page.addInitScript(ONE_FRAME); // keep the page's own runner out of the way
    await page.goto(pathToFileURL(doc).href + '?t=100');
    const results = [];
    for (const [pw, ph] of [[1920, 1080], [3840, 2160]]) {
      results.push(await page.evaluate(({ pw, ph, frames }) => {
        const canvas = document.createElement('canvas');
        canvas.width = pw;
        canvas.height = ph;
        const ctx = canvas.getContext('2d', { alpha: false });
        const scene = {};
        const paintOnly = [];
        const withFlush = [];
        for (let i = -10; i < frames; i++) {
          const t = 1000 + i / 24;
          const t0 = performance.now();
          window.OrvessaNight.paint(ctx, pw, ph, t, scene);
          const t1 = performance.now();
          ctx.getImageData(0, 0, 1, 1); // makes the canvas carry out what was recorded
          const t2 = performance.now();
          if (i >= 0) {
            paintOnly.push(t1 - t0);
            withFlush.push(t2 - t0);
          }
        }
        const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
        return { pw, ph, paint: median(paintOnly), frame: median(withFlush) };
      }, { pw, ph, frames: FRAMES }));
    }
    return results;
  } finally {
    await browser.close();
  }
}

// Counts drawn frames over `seconds` of a display at `hz`, starting the night at `offset`.
function drawnPerSecond(hz, offset, seconds) {
  const root = useFakeRoot();
  let painted = 0;
  const { canvas } = stage(root);
  startWith({ makeGL: null, paint: () => { painted += 1; }, makeCard: () => null }, canvas, { start: offset });
  const callbacks = Math.round(seconds * hz);
  for (let i = 0; i < callbacks; i++) root.runFrame(1000 + i * 1000 / hz);
  return painted / seconds;
}

// A stretch of the night with no shooting star in it, `seconds` long.
function calmStart(seconds) {
  for (let t = 0; ; t += 0.5) {
    let calm = true;
    for (let u = t; u <= t + seconds && calm; u += 0.01) calm = !shootingActive(u);
    if (calm) return t;
  }
}

const times = await painterTimes();
console.log(`canvas painter, one frame in headless Chromium (median of ${FRAMES}):`);
for (const r of times) {
  console.log(`  ${r.pw}x${r.ph}: ${r.frame.toFixed(2)} ms with rasterisation (${r.paint.toFixed(2)} ms in paint itself)`);
}
const doc = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
console.log(`WebGL2 renderer, one drawn frame of the running page in headless Chromium (median of ${FRAMES}):`);
for (const r of await webglTimes(doc, FRAMES)) {
  console.log(`  ${r.pw}x${r.ph} (${r.format} buffer): ${r.script.toFixed(2)} ms of script, ${r.done.toFixed(2)} ms until the GPU is done`);
}
console.log('runner, frames drawn per second against a fake animation-frame clock:');
for (const hz of [60, 120, 144]) {
  const calm = drawnPerSecond(hz, calmStart(20), 20);
  const cycle = drawnPerSecond(hz, 0, 55);
  console.log(`  ${hz} Hz: ${calm.toFixed(2)} fps without a shooting star, ${cycle.toFixed(2)} fps averaged over a 55 s cycle with one`);
}
