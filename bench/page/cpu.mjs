// Whole-browser cost of the night page: Chromium in a real 1920 x 1080 window on its own Xvfb, the
// CPU time of all the browser's processes (the browser and every process under it) per second of
// night after a warm-up, for each renderer the page has and the painter's cheaper form, beside the
// same browser showing the floor page (a black page whose canvas the night runner repaints at the
// same frame rate), and the cost of a frame against the floor's and the full painter's; last, the painter's page hidden as the host hides it while nobody can see
// it (its animation frames held). Prints figures, asserts nothing.
// Run: node bench/page/cpu.mjs [--seconds 15] [--warmup 5] [--runs 1]   (ORVESSA_PAGE: the page)
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { bundle } from '../../page/build.mjs';
import { calmStart, realWindow } from './real-window.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { values: opts } = parseArgs({
  options: { seconds: { type: 'string', default: '15' }, warmup: { type: 'string', default: '5' },
    runs: { type: 'string', default: '1' } },
});
const SECONDS = Number(opts.seconds);
const WARMUP = Number(opts.warmup);
const RUNS = Number(opts.runs);

// What a hidden web view gets (the host hides every page while the displays are off): no
// animation frames at all. Only for the subjects whose address asks for it.
const HIDDEN = `(() => {
  if (!location.search.includes('bench-hidden=1')) return;
  Object.defineProperty(document, 'visibilityState', { get: () => 'hidden' });
  Object.defineProperty(document, 'hidden', { get: () => true });
  window.requestAnimationFrame = () => 1;
})();`;

const doc = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
if (!existsSync(doc)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), doc], { stdio: 'inherit' });
const dir = mkdtempSync(join(tmpdir(), 'orvessa-cpu-'));
// A page of the shell with one of the bench's scripts in place of the library and the bootstrap.
async function benchPage(name) {
  const out = join(dir, name + '.html');
  writeFileSync(out, readFileSync(join(REPO, 'page/src/shell.html'), 'utf8')
    .replace('@LIBRARY@', (await bundle(join(REPO, `bench/page/${name}.mjs`))).trimEnd()).replace('@BOOTSTRAP@', ''));
  return out;
}
const floorDoc = await benchPage('floor');
const lowDoc = await benchPage('low');

const t = calmStart(1000, WARMUP + SECONDS + 15);
const subjects = [
  ['floor', pathToFileURL(floorDoc).href + `?t=${t}`],
  ['canvas painter (renderer=2d)', pathToFileURL(doc).href + `?renderer=2d&t=${t}`],
  ['cheaper painter (2d-low)', pathToFileURL(lowDoc).href + `?t=${t}`],
  ['default renderer', pathToFileURL(doc).href + `?t=${t}`],
  ['canvas painter, page hidden', pathToFileURL(doc).href + `?renderer=2d&t=${t}&bench-hidden=1`],
];

const shown = await realWindow({ warmup: WARMUP, seconds: SECONDS });
try {
  await shown.tab.addInitScript(HIDDEN);
  console.log(`whole browser, CPU seconds per second of night, Chromium in a real 1920 x 1080 window on Xvfb` +
    ` ${shown.display}, ${WARMUP} s warm-up, ${SECONDS} s measured from t = ${t}:`);
  for (let run = 1; run <= RUNS; run++) {
    const results = [];
    for (const [name, url] of subjects) {
      const m = await shown.measure(url, () => {
        const c = document.getElementById('night');
        const gl = c.getContext('webgl2');
        const debug = gl && gl.getExtension('WEBGL_debug_renderer_info');
        return { size: [c.width, c.height], webgl2: !!gl, gpu: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : '' };
      });
      results.push({ name, cpu: m.cpu, fps: m.fps, processes: m.processes, ...m.info });
    }
    // A page that cannot keep the frame rate spends less a second than it would: the cost of a
    // drawn frame, against the floor's, says what it would take at the floor's rate.
    const floor = results[0];
    const full = results[1];
    const floorFrame = 1000 * floor.cpu / floor.fps;
    const fullFrame = 1000 * full.cpu / full.fps;
    console.log(`run ${run}:`);
    for (const r of results) {
      const drew = r.name === 'floor' ? 'canvas 2D, black' : r.fps === 0 ? 'nothing drawn' : r.webgl2 ? `WebGL2 drew (${r.gpu || 'unnamed GPU'})`
        : 'the canvas painter drew';
      const perFrame = 1000 * r.cpu / r.fps;
      const cost = r.fps > 0 ? `${perFrame.toFixed(1)} CPU ms a frame` +
        ` (${(perFrame / floorFrame).toFixed(2)} x floor, ${(perFrame / fullFrame).toFixed(2)} x full painter)` : 'no frame drawn';
      console.log(`  ${r.name.padEnd(30)} ${r.cpu.toFixed(3)} CPU s/s  ${(r.cpu / floor.cpu).toFixed(2)} x floor` +
        `  ${r.fps.toFixed(1)} frames/s  ${cost}  ${r.size.join(' x ')}  ${drew}` +
        `  (${r.processes} processes)`);
    }
  }
} finally {
  await shown.close();
  rmSync(dir, { recursive: true, force: true });
}
