// Whole-browser cost of the night page: Chromium in a real 1920 x 1080 window on its own Xvfb, the
// CPU time of all the browser's processes (the browser and every process under it) per second of
// night after a warm-up, for each renderer the page has, beside the same browser showing the floor
// page (a black page whose canvas the night runner repaints at the same frame rate), and the ratio
// of each to the floor; last, the painter's page hidden as the host hides it while nobody can see
// it (its animation frames held). Prints figures, asserts nothing.
// Run: node bench/page/cpu.mjs [--seconds 15] [--warmup 5] [--runs 1]   (ORVESSA_PAGE: the page)
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync, spawn } from 'node:child_process';
import { parseArgs } from 'node:util';
import { launchChromium } from '../../tools/chromium.mjs';
import { bundle } from '../../page/build.mjs';
import { shootingActive } from '../../page/src/model.js';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { values: opts } = parseArgs({
  options: { seconds: { type: 'string', default: '15' }, warmup: { type: 'string', default: '5' },
    runs: { type: 'string', default: '1' } },
});
const SECONDS = Number(opts.seconds);
const WARMUP = Number(opts.warmup);
const RUNS = Number(opts.runs);
const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100;

// Counts the frames the page draws: an animation-frame callback that touched a canvas.
const FRAME_COUNTER = `(() => {
  let touched = false;
  window.__drawn = 0;
  const mark = (proto, name) => {
    const f = proto && proto[name];
    if (f) proto[name] = function (...a) { touched = true; return f.apply(this, a); };
  };
  mark(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, 'setTransform');
  mark(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, 'viewport');
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => request((now) => {
    touched = false;
    try { cb(now); } finally { if (touched) window.__drawn++; }
  });
})();`;

// What a hidden web view gets (the host hides every page while the displays are off): no
// animation frames at all. Only for the subjects whose address asks for it.
const HIDDEN = `(() => {
  if (!location.search.includes('bench-hidden=1')) return;
  Object.defineProperty(document, 'visibilityState', { get: () => 'hidden' });
  Object.defineProperty(document, 'hidden', { get: () => true });
  window.requestAnimationFrame = () => 1;
})();`;

// A stretch of the night with no shooting star in it (which is drawn on every refresh), `seconds` long.
function calmStart(from, seconds) {
  for (let t = from; ; t += 0.5) {
    let calm = true;
    for (let u = t; u <= t + seconds && calm; u += 0.01) calm = !shootingActive(u);
    if (calm) return t;
  }
}

// The processes under `pid` (itself included) and the CPU ticks each has used.
function tree(pid, skip) {
  const stats = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const under = new Map();
  const walk = (p) => {
    if (skip.has(p)) return;
    under.set(p, stats.get(p).ticks);
    for (const [q, s] of stats) if (s.ppid === p) walk(q);
  };
  if (stats.has(pid)) walk(pid);
  return under;
}

// Starts Xvfb on the first free display from :140. Its screen is a pixel larger each way than the
// window: Chromium shrinks a window of exactly the screen's size by one pixel.
async function startXvfb() {
  for (let n = 140; n < 200; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1921x1081x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    let exited = false;
    xvfb.on('exit', () => { exited = true; });
    for (let i = 0; i < 50 && !exited; i++) {
      try {
        execFileSync('xdpyinfo', ['-display', `:${n}`], { stdio: 'ignore' });
        return { display: `:${n}`, process: xvfb };
      } catch {
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    xvfb.kill();
  }
  throw new Error('no free X display from :140 to :199');
}

const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));

const doc = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
if (!existsSync(doc)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), doc], { stdio: 'inherit' });
const dir = mkdtempSync(join(tmpdir(), 'orvessa-cpu-'));
const floorDoc = join(dir, 'floor.html');
writeFileSync(floorDoc, readFileSync(join(REPO, 'page/src/shell.html'), 'utf8')
  .replace('@LIBRARY@', (await bundle(join(REPO, 'bench/page/floor.mjs'))).trimEnd()).replace('@BOOTSTRAP@', ''));

const t = calmStart(1000, WARMUP + SECONDS + 15);
const subjects = [
  ['floor', pathToFileURL(floorDoc).href + `?t=${t}`],
  ['canvas painter (renderer=2d)', pathToFileURL(doc).href + `?renderer=2d&t=${t}`],
  ['default renderer', pathToFileURL(doc).href + `?t=${t}`],
  ['canvas painter, page hidden', pathToFileURL(doc).href + `?renderer=2d&t=${t}&bench-hidden=1`],
];

const x = await startXvfb();
process.env.DISPLAY = x.display;
const browser = await launchChromium({
  headless: false, viewport: null,
  args: ['--window-position=0,0', '--window-size=1920,1080', '--kiosk', '--disable-background-timer-throttling'],
});
try {
  const tab = browser.context.pages()[0] || await browser.context.newPage();
  await tab.addInitScript(HIDDEN);
  await tab.addInitScript(FRAME_COUNTER);
  console.log(`whole browser, CPU seconds per second of night, Chromium in a real 1920 x 1080 window on Xvfb` +
    ` ${x.display}, ${WARMUP} s warm-up, ${SECONDS} s measured from t = ${t}:`);
  for (let run = 1; run <= RUNS; run++) {
    const results = [];
    for (const [name, url] of subjects) {
      await tab.goto(url);
      await sleep(WARMUP);
      const info = await tab.evaluate(() => {
        const c = document.getElementById('night');
        const gl = c.getContext('webgl2');
        const debug = gl && gl.getExtension('WEBGL_debug_renderer_info');
        return { size: [c.width, c.height], webgl2: !!gl, gpu: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : '' };
      });
      const before = tree(process.pid, new Set([x.process.pid]));
      const drawn0 = await tab.evaluate(() => window.__drawn);
      const start = process.hrtime.bigint();
      await sleep(SECONDS);
      const after = tree(process.pid, new Set([x.process.pid]));
      const drawn1 = await tab.evaluate(() => window.__drawn);
      const wall = Number(process.hrtime.bigint() - start) / 1e9;
      let ticks = 0;
      for (const [pid, used] of after) if (pid !== process.pid) ticks += used - (before.get(pid) || 0);
      results.push({ name, cpu: ticks / TICK / wall, fps: (drawn1 - drawn0) / wall, processes: after.size - 1, ...info });
    }
    // A page that cannot keep the frame rate spends less a second than it would: the cost of a
    // drawn frame, against the floor's, says what it would take at the floor's rate.
    const floor = results[0];
    console.log(`run ${run}:`);
    for (const r of results) {
      const drew = r.name === 'floor' ? 'canvas 2D, black' : r.fps === 0 ? 'nothing drawn' : r.webgl2 ? `WebGL2 drew (${r.gpu || 'unnamed GPU'})`
        : 'the canvas painter drew';
      const perFrame = 1000 * r.cpu / r.fps;
      const cost = r.fps > 0 ? `${perFrame.toFixed(1)} CPU ms a frame` +
        ` (${(perFrame / (1000 * floor.cpu / floor.fps)).toFixed(2)} x floor)` : 'no frame drawn';
      console.log(`  ${r.name.padEnd(30)} ${r.cpu.toFixed(3)} CPU s/s  ${(r.cpu / floor.cpu).toFixed(2)} x floor` +
        `  ${r.fps.toFixed(1)} frames/s  ${cost}  ${r.size.join(' x ')}  ${drew}` +
        `  (${r.processes} processes)`);
    }
  }
} finally {
  await browser.close();
  x.process.kill();
  rmSync(dir, { recursive: true, force: true });
}
