// Whole-browser cost of the night page: Chromium in a real window on its own Xvfb, at 1920 x 1080
// and at 3840 x 2160, the CPU time of all the browser's processes (the browser and every process
// under it) per second of night after a warm-up, for the floor page (a black page whose canvas the
// night runner repaints at the same frame rate), the canvas painter, the default renderer, the
// WebGL2 night forced and the dithered full-screen pass (a WebGL2 page that draws one full-screen
// quad a frame with the sky's own dither), and last the painter's page hidden as the host hides it
// while nobody can see it (its animation frames held). Per size one table, the cost of a drawn
// frame against the floor's, the rate each subject drew at against its divisor's rate, and the
// ratios the night is held to. Here WebGL2 runs on the browser's software rasteriser, so its rows
// stand in for GPU work (a laptop's integrated GPU doing it for hours) as CPU time. Prints
// figures, asserts nothing.
// Run: node bench/page/cpu.mjs [--seconds 15] [--warmup 5] [--runs 3] [--sizes 1920x1080,3840x2160]
//        [--subjects floor,painter,default,webgl2,pass,hidden]   (ORVESSA_PAGE: the page)
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { bundle } from '../../page/build.mjs';
import { divisorOf } from '../../page/src/pacing.js';
import { calmStart, realWindow } from './real-window.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { values: opts } = parseArgs({
  options: { seconds: { type: 'string', default: '15' }, warmup: { type: 'string', default: '5' },
    runs: { type: 'string', default: '3' }, sizes: { type: 'string', default: '1920x1080,3840x2160' },
    subjects: { type: 'string', default: 'floor,painter,default,webgl2,pass,hidden' } },
});
const SECONDS = Number(opts.seconds);
const WARMUP = Number(opts.warmup);
const RUNS = Number(opts.runs);
const SIZES = opts.sizes.split(',').map((s) => s.split('x').map(Number));
const FRAME_RATE = 24; // the night's own

// What a hidden web view gets (the host hides every page while the displays are off): no
// animation frames at all. Only for the subjects whose address asks for it.
const HIDDEN = `(() => {
  if (!location.search.includes('bench-hidden=1')) return;
  Object.defineProperty(document, 'visibilityState', { get: () => 'hidden' });
  Object.defineProperty(document, 'hidden', { get: () => true });
  window.requestAnimationFrame = () => 1;
})();`;

// The display's refresh as the page's callbacks see it: the median of the latest intervals.
const REFRESH = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  const stamps = [];
  window.__refreshMs = () => {
    const d = stamps.slice(1).map((s, i) => s - stamps[i]).sort((a, b) => a - b);
    return d.length ? d[d.length >> 1] : 0;
  };
  window.requestAnimationFrame = (cb) => request((now) => {
    if (stamps.push(now) > 121) stamps.shift();
    cb(now);
  });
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
const passDoc = await benchPage('dither-pass');

const t = calmStart(1000, WARMUP + SECONDS + 15);
const night = pathToFileURL(doc).href;
const SUBJECTS = [
  ['floor', 'floor', pathToFileURL(floorDoc).href + `?t=${t}`],
  ['painter', 'canvas painter (renderer=2d)', night + `?renderer=2d&t=${t}`],
  ['default', 'default renderer', night + `?t=${t}`],
  ['webgl2', 'WebGL2 night (renderer=webgl2)', night + `?renderer=webgl2&t=${t}`],
  ['pass', 'dithered full-screen pass', pathToFileURL(passDoc).href + `?t=${t}`],
  ['hidden', 'canvas painter, page hidden', night + `?renderer=2d&t=${t}&bench-hidden=1`],
];
const chosen = new Set(opts.subjects.split(','));
const subjects = SUBJECTS.filter(([key]) => chosen.has(key));

function inspect() {
  const c = document.getElementById('night');
  const gl = c.getContext('webgl2');
  const debug = gl && gl.getExtension('WEBGL_debug_renderer_info');
  return {
    size: [c.width, c.height], webgl2: !!gl, gpu: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : '',
    buffer: gl ? (gl.drawingBufferFormat === gl.RGBA16F ? 'RGBA16F' : 'RGBA8') : '',
    renderer: document.getElementById('stage')?.getAttribute('data-renderer') || '',
    refreshMs: window.__refreshMs ? window.__refreshMs() : 0,
  };
}

const ratio = (a, b) => (a > 0 && b > 0 ? (a / b).toFixed(2) : '-');
// A machine shared with other work moves a single figure by a tenth or more: over several rounds,
// each of which measures every subject once, the median of a ratio and its range.
function spread(values) {
  const v = values.filter((x) => x > 0).sort((a, b) => a - b);
  if (v.length === 0) return '-';
  const median = v.length % 2 ? v[v.length >> 1] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  return v.length === 1 ? median.toFixed(2) : `${median.toFixed(2)} (${v[0].toFixed(2)} to ${v.at(-1).toFixed(2)})`;
}

try {
  for (const [width, height] of SIZES) {
    const shown = await realWindow({ warmup: WARMUP, seconds: SECONDS, width, height });
    try {
      await shown.tab.addInitScript(HIDDEN);
      await shown.tab.addInitScript(REFRESH);
      console.log(`\n${width} x ${height}: whole browser, CPU seconds per second of night, Chromium in a real window` +
        ` on Xvfb ${shown.display}, ${WARMUP} s warm-up, ${SECONDS} s measured from t = ${t}:`);
      const rounds = { painter: [], default: [], webgl2: [] };
      for (let run = 1; run <= RUNS; run++) {
        const results = new Map();
        for (const [key, name, url] of subjects) {
          const m = await shown.measure(url, inspect);
          results.set(key, { name, cpu: m.cpu, fps: m.fps, frame: m.fps > 0 ? 1000 * m.cpu / m.fps : 0,
            processes: m.processes, ...m.info });
        }
        // The refresh as the floor's callbacks saw it (a slow page's callbacks come late), and
        // the rate of frames that the night's divisor of it gives.
        const floor = results.get('floor');
        const refreshMs = floor ? floor.refreshMs : 1000 / 60;
        const divisor = divisorOf(refreshMs, FRAME_RATE);
        const due = 1000 / refreshMs / divisor;
        console.log(`run ${run}: refresh ${(1000 / refreshMs).toFixed(1)} Hz, divisor ${divisor}, ${due.toFixed(1)} frames/s due`);
        for (const r of results.values()) {
          const drew = r.name === 'floor' ? 'canvas 2D, black' : r.fps === 0 ? 'nothing drawn'
            : r.webgl2 ? `WebGL2 drew (${r.gpu || 'unnamed GPU'}, ${r.buffer} buffer)` : 'the canvas painter drew';
          const rate = r.fps === 0 ? '' : r.fps >= 0.97 * due ? '  at its rate' : '  BELOW its rate';
          const cost = r.fps > 0 ? `${r.frame.toFixed(1).padStart(7)} CPU ms a frame (${ratio(r.frame, floor?.frame)} x floor)`
            : 'no frame drawn';
          console.log(`  ${r.name.padEnd(32)} ${r.cpu.toFixed(3)} CPU s/s  ${r.fps.toFixed(1).padStart(4)} frames/s` +
            `  ${cost}${rate}  ${r.size.join(' x ')}  ${drew}${r.renderer ? ` [${r.renderer}]` : ''}` +
            `  (${r.processes} processes)`);
        }
        const frame = (key) => results.get(key)?.frame || 0;
        const part = (a, b) => (frame(a) > 0 && frame(b) > 0 ? frame(a) / frame(b) : 0);
        rounds.painter.push(part('painter', 'floor'));
        rounds.default.push(part('default', 'painter'));
        rounds.webgl2.push(part('webgl2', 'pass'));
        console.log(`  painter ${ratio(frame('painter'), frame('floor'))} x floor a frame (at most 1.6);` +
          ` default renderer ${ratio(frame('default'), frame('painter'))} x painter (at most 1.15);` +
          ` WebGL2 night ${ratio(frame('webgl2'), frame('pass'))} x the dithered full-screen pass` +
          ` (stand-ins for GPU work on the software rasteriser; at most 4 at 1920 x 1080)`);
      }
      if (RUNS > 1) {
        console.log(`over ${RUNS} rounds, medians (and ranges): painter ${spread(rounds.painter)} x floor a frame;` +
          ` default renderer ${spread(rounds.default)} x painter; WebGL2 night ${spread(rounds.webgl2)} x the pass`);
      }
    } finally {
      await shown.close();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
