// What the whole-browser benchmarks share: Chromium in a real window (1920 x 1080 unless asked) on its own Xvfb,
// the CPU time of the browser's whole process tree over a stretch of night, and the frames drawn.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { launchChromium } from '../../tools/chromium.mjs';
import { shootingActive } from '../../page/src/model.js';

const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString()) || 100;

// Counts the frames the page draws: an animation-frame callback that touched a canvas.
// `window.__touched` says whether the callback under way has touched one so far (a wrapper
// installed after this one runs inside it and can read it).
export const FRAME_COUNTER = `(() => {
  window.__drawn = 0;
  window.__touched = false;
  const mark = (proto, name) => {
    const f = proto && proto[name];
    if (f) proto[name] = function (...a) { window.__touched = true; return f.apply(this, a); };
  };
  mark(window.CanvasRenderingContext2D && CanvasRenderingContext2D.prototype, 'setTransform');
  mark(window.WebGL2RenderingContext && WebGL2RenderingContext.prototype, 'viewport');
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => request((now) => {
    window.__touched = false;
    try { cb(now); } finally { if (window.__touched) window.__drawn++; }
  });
})();`;

// A stretch of the night with no shooting star in it (which is drawn on every refresh), `seconds` long.
export function calmStart(from, seconds) {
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
// window of `width` x `height`: Chromium shrinks a window of exactly the screen's size by one pixel.
async function startXvfb(width, height) {
  for (let n = 140; n < 200; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', `${width + 1}x${height + 1}x24`, '-nolisten', 'tcp'], { stdio: 'ignore' });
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

// A kiosk window of `width` x `height` (1920 x 1080) on a fresh Xvfb; measure(url) gives the whole
// browser's CPU seconds per second and the frames drawn per second after `warmup` seconds, over
// `seconds`, and as `info` what `inspect` (a function run in the page) returns after the warm-up.
export async function realWindow({ warmup, seconds, width = 1920, height = 1080 }) {
  const x = await startXvfb(width, height);
  process.env.DISPLAY = x.display;
  const browser = await launchChromium({
    headless: false, viewport: null,
    args: ['--window-position=0,0', `--window-size=${width},${height}`, '--kiosk', '--disable-background-timer-throttling'],
  });
  const tab = browser.context.pages()[0] || await browser.context.newPage();
  await tab.addInitScript(FRAME_COUNTER);
  return {
    display: x.display,
    tab,
    async measure(url, inspect = () => null) {
      await tab.goto(url);
      await sleep(warmup);
      const info = await tab.evaluate(inspect);
      const before = tree(process.pid, new Set([x.process.pid]));
      const drawn0 = await tab.evaluate(() => window.__drawn);
      const start = process.hrtime.bigint();
      await sleep(seconds);
      const after = tree(process.pid, new Set([x.process.pid]));
      const drawn1 = await tab.evaluate(() => window.__drawn);
      const wall = Number(process.hrtime.bigint() - start) / 1e9;
      let ticks = 0;
      for (const [pid, used] of after) if (pid !== process.pid) ticks += used - (before.get(pid) || 0);
      const cpu = ticks / TICK / wall;
      const fps = (drawn1 - drawn0) / wall;
      return { cpu, fps, msPerFrame: 1000 * cpu / fps, processes: after.size - 1, info };
    },
    async close() {
      await browser.close();
      x.process.kill();
    },
  };
}
