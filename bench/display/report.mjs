// The display report: how the night treats a screen that burns in, and how smooth its dark ramps
// are. Renders the shipped page in headless Chromium at 1920 x 1080 over one whole moon crossing
// (two hours of night), for each renderer the page has, and writes build/display/report.md with
// its pictures beside it:
// - per pixel, the mean linear light over the crossing, as a heat map, with the hottest pixel
//   (where, how bright, what lights it) and the 99.99th percentile;
// - per frame, the share of exactly black pixels against the share the scene model leaves unlit;
// - for the WebGL2 renderer, the sky's dither: the mean of every 64 x 64 block against the model's
//   exact mean, without a ramp and through a gamma ramp that halves every channel.
// A report, not a test: it prints where it wrote and asserts nothing.
// Run: node bench/display/report.mjs [--step 10] [--frames N] [--dither-frames 12] [--renderers 2d,webgl2]
//   [--out build/display]   (ORVESSA_PAGE: the page)
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve, dirname, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { parseArgs } from 'node:util';
import { launchChromium } from '../../tools/chromium.mjs';
import { bundle } from '../../page/build.mjs';
import { rampTables } from '../../page/src/ramp.js';
import { skyLight, READ_CODES } from '../../tests/browser/gl-helpers.mjs';
import { elementsAt } from './scene-light.mjs';
import { Picture, heat } from './picture.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const W = 1920;
const H = 1080;
const CROSSING = 7200;
const { values: opts } = parseArgs({
  options: {
    step: { type: 'string' }, frames: { type: 'string' }, 'dither-frames': { type: 'string', default: '12' },
    renderers: { type: 'string', default: '2d,webgl2' },
    out: { type: 'string', default: join(REPO, 'build/display') },
  },
});
// A frame every `step` seconds of night; --frames N spreads N frames evenly over the crossing.
const STEP = opts.frames ? CROSSING / Number(opts.frames) : Number(opts.step || 10);
const FRAMES = Math.max(1, Math.round(CROSSING / STEP));
const DITHER_FRAMES = Math.max(1, Number(opts['dither-frames']));
const OUT = resolve(opts.out);
const ASKED_GL = opts.renderers.split(',').includes('webgl2');
const WARM = 8; // the runner's first callbacks pace at its default divisor: drawn before t = 0, not counted

// Takes over the page's animation frames: window.__step(now) runs the runner's pending callback
// with the timestamp `now` (so the night shows the moment the test asks for) and tells whether it
// drew. window.__read() gives the night canvas's codes, top row first, whichever renderer drew.
const DRIVER = `(() => {
  let draws = 0;
  const count = (proto, name) => {
    const real = proto[name];
    proto[name] = function (...a) { draws += 1; return real.apply(this, a); };
  };
  count(WebGL2RenderingContext.prototype, 'drawArrays');
  count(CanvasRenderingContext2D.prototype, 'fillRect');
  let pending = null;
  window.requestAnimationFrame = (cb) => { pending = cb; return 1; };
  window.cancelAnimationFrame = () => { pending = null; };
  window.__step = (now) => {
    const cb = pending;
    pending = null;
    if (!cb) return false;
    const before = draws;
    cb(now);
    return draws > before;
  };
  ${READ_CODES}
  window.__read = () => {
    const c = document.getElementById('night');
    const gl = c.getContext('webgl2');
    if (!gl) return { kind: '2d', w: c.width, h: c.height, rows: c.getContext('2d').getImageData(0, 0, c.width, c.height).data };
    const { w, h, rows } = readCodes(gl);
    return { kind: 'webgl2', w, h, rows };
  };
  // Per pixel the sum of linear light (sRGB decoded, luminance weights), per frame the exactly
  // black pixels: kept in the page, only the totals leave it.
  const LUT = [0.2126, 0.7152, 0.0722].map((wt) => Float64Array.from({ length: 256 }, (_, c) => {
    const s = c / 255;
    return wt * (s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4);
  }));
  // Also the pixels the scene model lights at t (window.sceneLight, bundled in after loading) and
  // those shown lit where the model has no light.
  window.__add = (t) => {
    const f = window.__read();
    const acc = window.__acc || (window.__acc = { sum: new Float64Array(f.w * f.h), frames: 0, kind: f.kind,
      masks: window.sceneLight.staticMasks(f.w, f.h), lit: new Uint8Array(f.w * f.h) });
    const modelLit = window.sceneLight.litAt(acc.masks, t, acc.lit);
    const d = f.rows;
    let black = 0;
    let strays = 0;
    for (let i = 0, o = 0; i < acc.sum.length; i++, o += 4) {
      const r = d[o];
      const g = d[o + 1];
      const b = d[o + 2];
      acc.sum[i] += LUT[0][r] + LUT[1][g] + LUT[2][b];
      if ((r | g | b) === 0) black++;
      else if (!acc.lit[i]) strays++;
    }
    acc.frames += 1;
    return { black, unlit: acc.sum.length - modelLit, strays, kind: f.kind };
  };
  // Per 64 x 64 block of whole blocks and channel: the mean code, and the mean of code >> 1.
  window.__blocks = () => {
    const f = window.__read();
    const out = { kind: f.kind, codes: [], halves: [] };
    for (let by = 0; by + 64 <= f.h; by += 64) {
      for (let bx = 0; bx + 64 <= f.w; bx += 64) {
        const s = [0, 0, 0];
        const hs = [0, 0, 0];
        for (let y = by; y < by + 64; y++) {
          for (let x = bx; x < bx + 64; x++) {
            const o = (y * f.w + x) * 4;
            for (let n = 0; n < 3; n++) {
              s[n] += f.rows[o + n];
              hs[n] += f.rows[o + n] >> 1;
            }
          }
        }
        out.codes.push(s.map((v) => v / 4096));
        out.halves.push(hs.map((v) => v / 4096));
      }
    }
    return out;
  };
})();`;

const HALVING = Array.from({ length: 256 }, (_, m) => 257 * (m >> 1));

const doc = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
if (!existsSync(doc)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), doc], { stdio: 'inherit' });
mkdirSync(OUT, { recursive: true });

// Opens the page with `query`, started WARM steps before `t0`, and warms the runner's pacing up.
async function openAt(browser, query, t0, step, init = []) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript(DRIVER);
  for (const script of init) await page.addInitScript(script);
  await page.goto(pathToFileURL(doc).href + `${query}&t=${t0 - WARM * step}`);
  await page.addScriptTag({ content: await bundle(join(REPO, 'bench/display/page-model.mjs')) });
  await page.evaluate(({ warm, step }) => {
    for (let i = 0; i < warm; i++) window.__step(1000 + i * step * 1000);
  }, { warm: WARM, step });
  return page;
}

// One whole crossing with one renderer choice: the per-pixel mean light and the black shares.
async function crossing(browser, renderer) {
  const page = await openAt(browser, renderer === '2d' ? '?renderer=2d' : '?renderer=webgl2', 0, STEP);
  const black = [];
  const unlit = [];
  const strays = [];
  let kind = null;
  const started = Date.now();
  for (let i = 0; i < FRAMES; i += 24) {
    const got = await page.evaluate(({ from, to, warm, step }) => {
      const out = [];
      for (let n = from; n < to; n++) {
        if (!window.__step(1000 + (warm + n) * step * 1000)) throw new Error(`frame ${n} was not drawn`);
        out.push(window.__add(n * step));
      }
      return out;
    }, { from: i, to: Math.min(FRAMES, i + 24), warm: WARM, step: STEP });
    for (const g of got) {
      black.push(g.black);
      unlit.push(g.unlit);
      strays.push(g.strays);
      kind = g.kind;
    }
    process.stdout.write(`\r  ${renderer}: ${black.length} of ${FRAMES} frames`);
  }
  const { b64, frames } = await page.evaluate(() => {
    const bytes = new Uint8Array(Float32Array.from(window.__acc.sum.map((s) => s / window.__acc.frames)).buffer);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return { b64: btoa(s), frames: window.__acc.frames };
  });
  const buf = Buffer.from(b64, 'base64');
  const mean = new Float32Array(buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length));
  process.stdout.write(` (${((Date.now() - started) / 1000).toFixed(0)} s)\n`);
  if (page.errors.length) throw new Error(page.errors.join('; '));
  await page.close();
  return { kind, mean, black, unlit, strays, frames };
}

// The sky layer alone at DITHER_FRAMES moments, with and without the halving ramp: per 64 x 64
// block and channel the mean output against the model's exact mean, for the blocks the glows, the
// aurora or the halo light.
async function dither(browser) {
  const step = CROSSING / DITHER_FRAMES;
  const { curve } = rampTables([HALVING, HALVING, HALVING]);
  const aim = (x, n) => {
    const c = Math.min(255, Math.max(0, x));
    const i = Math.min(Math.floor(c), 254);
    return curve[4 * i + n] + (curve[4 * (i + 1) + n] - curve[4 * i + n]) * (c - i);
  };
  const ramp = `window.orvessaRamp = { r: ${JSON.stringify(HALVING)}, g: ${JSON.stringify(HALVING)}, b: ${JSON.stringify(HALVING)} };`;
  const cases = [['no ramp', []], ['through the halving ramp', [ramp]]];
  const results = [];
  for (const [name, init] of cases) {
    const page = await openAt(browser, '?renderer=webgl2&sky=1', step / 2, step, init);
    const worst = { err: 0 };
    let blocks = 0;
    let sumAbs = 0;
    for (let f = 0; f < DITHER_FRAMES; f++) {
      const t = step / 2 + f * step;
      const got = await page.evaluate(({ now }) => {
        if (!window.__step(now)) throw new Error('sky frame not drawn');
        return window.__blocks();
      }, { now: 1000 + (WARM + f) * step * 1000 });
      if (got.kind !== 'webgl2') throw new Error('the sky was not drawn by WebGL2');
      const light = skyLight(W, H, t);
      let b = 0;
      for (let by = 0; by + 64 <= H; by += 64) {
        for (let bx = 0; bx + 64 <= W; bx += 64, b++) {
          for (let n = 0; n < 3; n++) {
            let want = 0;
            for (let y = by; y < by + 64; y++) {
              for (let x = bx; x < bx + 64; x++) {
                const v = Math.min(255, light[3 * (y * W + x) + n]);
                want += init.length ? (v > 0 ? aim(v, n) : 0) : v;
              }
            }
            want /= 4096;
            if (!(want > 0)) continue;
            const have = init.length ? got.halves[b][n] : got.codes[b][n];
            const err = have - want;
            blocks++;
            sumAbs += Math.abs(err);
            if (Math.abs(err) > Math.abs(worst.err)) Object.assign(worst, { err, have, want, bx, by, n, t });
          }
        }
      }
      process.stdout.write(`\r  dither, ${name}: ${f + 1} of ${DITHER_FRAMES} frames`);
    }
    process.stdout.write('\n');
    if (page.errors.length) throw new Error(page.errors.join('; '));
    await page.close();
    results.push({ name, blocks, meanAbs: sumAbs / blocks, worst, unit: init.length ? 'levels' : 'codes' });
  }
  return results;
}

const pct = (v) => `${(100 * v).toFixed(v >= 0.001 ? 3 : 5)}%`;
const CHANNEL = ['red', 'green', 'blue'];

// The heat map of the mean light, on a logarithmic scale from 1e-6 (0.0001 % of white) to 1.
function heatMap(mean, hottest, title, path) {
  const panel = 150;
  const pic = new Picture(W, H + panel, [16, 16, 20]);
  const LO = -6;
  const HI = 0;
  const scale = (v) => (v > 0 ? (Math.log10(v) - LO) / (HI - LO) : -1);
  for (let i = 0; i < W * H; i++) {
    const s = scale(mean[i]);
    const rgb = s < 0 ? [0, 0, 0] : heat(Math.max(0.02, s));
    const o = i * 4;
    pic.rgba[o] = rgb[0];
    pic.rgba[o + 1] = rgb[1];
    pic.rgba[o + 2] = rgb[2];
  }
  pic.text(24, H + 16, title, { scale: 3 });
  const x0 = 24;
  const x1 = W - 420;
  const y = H + 64;
  for (let x = x0; x <= x1; x++) pic.box(x, y, 1, 30, heat(Math.max(0.02, (x - x0) / (x1 - x0))));
  for (let d = LO; d <= HI; d++) {
    const x = x0 + (x1 - x0) * (d - LO) / (HI - LO);
    pic.box(x - 1, y + 30, 2, 10, [230, 230, 230]);
    const label = `${Number((100 * 10 ** d).toPrecision(1)).toString()}%`;
    pic.text(x, y + 46, label, { scale: 2, align: d === LO ? 'left' : d === HI ? 'right' : 'centre' });
  }
  pic.box(x1 + 40, y, 30, 30, [0, 0, 0]);
  pic.line(x1 + 40, y, x1 + 70, y, [120, 120, 120]);
  pic.line(x1 + 40, y + 30, x1 + 70, y + 30, [120, 120, 120]);
  pic.line(x1 + 40, y, x1 + 40, y + 30, [120, 120, 120]);
  pic.line(x1 + 70, y, x1 + 70, y + 30, [120, 120, 120]);
  pic.text(x1 + 84, y + 8, 'black in every frame', { scale: 2 });
  pic.text(x1 - 210, y - 24, 'mean light, % of white', { scale: 2 });
  // A ring round the hottest pixel.
  for (let a = 0; a < 360; a += 1) {
    const r = a * Math.PI / 180;
    pic.box(hottest.x + 16 * Math.cos(r) - 1, hottest.y + 16 * Math.sin(r) - 1, 3, 3, [90, 220, 255]);
  }
  const right = hottest.x > W - 300;
  pic.text(hottest.x + (right ? -24 : 24), hottest.y - 7, 'hottest pixel', { scale: 2, rgb: [90, 220, 255], align: right ? 'right' : 'left' });
  pic.save(path);
}

// The shares of exactly black pixels per frame against the model's unlit share, over the crossing.
function blackPlot(series, path) {
  const pw = 1600;
  const ph = 800;
  const left = 130;
  const right = 40;
  const top = 110;
  const bottom = 110;
  const pic = new Picture(pw, ph, [250, 250, 250]);
  const all = series.flatMap((s) => s.values);
  const lo = Math.floor(Math.min(...all) * 100 - 0.5);
  const hi = Math.min(100, Math.ceil(Math.max(...all) * 100 + 0.5));
  const X = (t) => left + (pw - left - right) * t / CROSSING;
  const Y = (v) => top + (ph - top - bottom) * (hi - v * 100) / (hi - lo);
  const ink = [40, 40, 40];
  const grid = [220, 220, 220];
  pic.text(left, 24, 'exactly black pixels per frame, against the share the scene model leaves unlit', { scale: 2, rgb: ink });
  const ystep = hi - lo > 12 ? 2 : hi - lo > 6 ? 1 : 0.5;
  for (let v = lo; v <= hi + 1e-9; v += ystep) {
    pic.line(left, Y(v / 100), pw - right, Y(v / 100), grid);
    pic.text(left - 12, Y(v / 100) - 7, `${v}%`, { scale: 2, rgb: ink, align: 'right' });
  }
  for (let m = 0; m <= 120; m += 10) {
    pic.line(X(m * 60), top, X(m * 60), ph - bottom, grid);
    pic.line(X(m * 60), ph - bottom, X(m * 60), ph - bottom + 8, ink, 2);
    pic.text(X(m * 60), ph - bottom + 16, `${m}`, { scale: 2, rgb: ink, align: 'centre' });
  }
  pic.line(left, ph - bottom, pw - right, ph - bottom, ink, 2);
  pic.line(left, top, left, ph - bottom, ink, 2);
  pic.text((left + pw - right) / 2, ph - 50, 'minutes into the night (t / 60 s)', { scale: 2, rgb: ink, align: 'centre' });
  pic.textUp(24, (top + ph - bottom) / 2, 'share of the screen\'s pixels', { scale: 2, rgb: ink });
  series.forEach((s, n) => {
    for (let i = 1; i < s.values.length; i++) {
      pic.line(X(s.times[i - 1]), Y(s.values[i - 1]), X(s.times[i]), Y(s.values[i]), s.rgb, 3, s.dash || 0);
    }
    const lx = left + n * 480;
    pic.line(lx, 72, lx + 50, 72, s.rgb, 3, s.dash || 0);
    pic.text(lx + 62, 65, s.name, { scale: 2, rgb: ink });
  });
  pic.save(path);
}

// What lights the pixel at (x, y) over the crossing, by the model: each element's light summed.
function whatLights(x, y, times) {
  const totals = new Map();
  for (const t of times) {
    const seen = new Set();
    for (const e of elementsAt(x + 0.5, y + 0.5, W, t)) {
      const v = totals.get(e.name) || { light: 0, frames: 0 };
      v.light += e.light;
      if (!seen.has(e.name)) v.frames += 1;
      seen.add(e.name);
      totals.set(e.name, v);
    }
  }
  return [...totals].sort((a, b) => b[1].light - a[1].light);
}

function summarise(run, times) {
  let hottest = 0;
  for (let i = 1; i < run.mean.length; i++) if (run.mean[i] > run.mean[hottest]) hottest = i;
  const sorted = Float32Array.from(run.mean).sort();
  const p9999 = sorted[Math.min(sorted.length - 1, Math.floor(0.9999 * sorted.length))];
  const x = hottest % W;
  const y = Math.floor(hottest / W);
  return { hottest: run.mean[hottest], x, y, p9999, lights: whatLights(x, y, times) };
}

const started = Date.now();
const chromium = await launchChromium({ viewport: { width: W, height: H } });
const runs = [];
let glPresent = false;
let ditherResults = null;
try {
  console.log(`display report: ${FRAMES} frames, one every ${STEP.toFixed(1)} s of night, at ${W} x ${H}`);
  for (const renderer of opts.renderers.split(',')) {
    const run = await crossing(chromium, renderer);
    if (renderer === 'webgl2' && run.kind !== 'webgl2') {
      console.log('  the page drew ?renderer=webgl2 with the canvas painter: renderer not present');
      break;
    }
    if (run.kind === 'webgl2') glPresent = true;
    runs.push({ ...run, renderer: run.kind === 'webgl2' ? 'WebGL2 renderer' : 'canvas painter', file: run.kind });
  }
  if (glPresent) ditherResults = await dither(chromium);
} finally {
  await chromium.close();
}

const times = Array.from({ length: FRAMES }, (_, i) => i * STEP);
const unlit = runs[0].unlit.map((n) => n / (W * H));

const lines = [];
lines.push('# Display report: burn-in and banding', '');
let build = `page ${doc} (ORVESSA_PAGE)`;
if (!process.env.ORVESSA_PAGE) {
  try {
    const commit = execFileSync('git', ['-C', REPO, 'describe', '--always', '--dirty'], { stdio: ['ignore', 'pipe', 'ignore'] });
    build = `build ${commit.toString().trim()}, page ${relative(REPO, doc)}`;
  } catch {
    build = `page ${relative(REPO, doc)}`;
  }
}
lines.push(`The ${build}; headless Chromium at ${W} x ${H}; one moon crossing ` +
  `(t = 0 to ${CROSSING} s), ${FRAMES} frames, one every ${STEP.toFixed(1)} s of night; made in ` +
  `${((Date.now() - started) / 1000).toFixed(0)} s.`, '');

const summaries = runs.map((r) => ({ run: r, ...summarise(r, times) }));
lines.push('## Summary', '');
lines.push('| | ' + summaries.map((s) => s.run.renderer).join(' | ') + ' |');
lines.push('|---|' + summaries.map(() => '---').join('|') + '|');
const row = (name, f) => lines.push(`| ${name} | ` + summaries.map(f).join(' | ') + ' |');
row('hottest pixel, mean light over the crossing', (s) => `${pct(s.hottest)} of white`);
row('where (x, y from the top left)', (s) => `${s.x}, ${s.y}`);
row('what the scene puts there', (s) => s.lights.length ? `${s.lights[0][0]} (in ${s.lights[0][1].frames} of ${FRAMES} frames)` : 'nothing');
row('99.99th percentile of the mean light', (s) => `${pct(s.p9999)} of white`);
const blackShare = (s) => s.run.black.map((b) => b / (W * H));
row('exactly black pixels per frame, least to most', (s) => {
  const v = blackShare(s);
  return `${pct(Math.min(...v))} to ${pct(Math.max(...v))}`;
});
row('unlit by the model per frame, least to most', () => `${pct(Math.min(...unlit))} to ${pct(Math.max(...unlit))}`);
row('largest difference, black less unlit', (s) => {
  const v = blackShare(s);
  let worst = 0;
  for (let i = 1; i < v.length; i++) if (Math.abs(v[i] - unlit[i]) > Math.abs(v[worst] - unlit[worst])) worst = i;
  const d = v[worst] - unlit[worst];
  return `${d >= 0 ? '+' : ''}${(100 * d).toFixed(3)} points at t = ${times[worst].toFixed(0)} s`;
});
row('shown lit where the model has no light, most in a frame', (s) => {
  const most = Math.max(...s.run.strays);
  return `${most} pixels at t = ${times[s.run.strays.indexOf(most)].toFixed(0)} s`;
});
if (ditherResults) {
  for (const d of ditherResults) {
    row(`sky dither ${d.name}: largest block error`, (s) => (s.run.kind === 'webgl2'
      ? `${d.worst.err.toFixed(4)} ${d.unit} (${CHANNEL[d.worst.n]})` : 'no dither'));
  }
} else {
  row('sky dither (WebGL2 renderer)', () => (ASKED_GL ? 'renderer not present' : 'not measured in this run'));
}
lines.push('');

lines.push('## Mean light per pixel', '');
lines.push('The light of every pixel averaged over the crossing: codes decoded from sRGB to linear light, ' +
  'weighted 0.2126, 0.7152, 0.0722 (luminance), as a share of white (a pixel white in every frame is 100 %). ' +
  'The heat map is logarithmic; pure black marks pixels that were black in every frame.', '');
for (const s of summaries) {
  const file = `heat-${s.run.file}.png`;
  heatMap(s.run.mean, s, `${s.run.renderer}: mean light over one moon crossing, ${FRAMES} frames`, join(OUT, file));
  lines.push(`### ${s.run.renderer}`, '', `![mean light, ${s.run.renderer}](${file})`, '');
  lines.push(`Hottest pixel: ${pct(s.hottest)} of white at (${s.x}, ${s.y}); 99.99th percentile ${pct(s.p9999)}. ` +
    'What the model lights there over the crossing (its light summed over the frames, in the frames it lights it):', '');
  const total = s.lights.reduce((a, [, v]) => a + v.light, 0);
  for (const [name, v] of s.lights.slice(0, 5)) {
    lines.push(`- ${name}: ${(100 * v.light / (total || 1)).toFixed(1)} % of the modelled light, in ${v.frames} of ${FRAMES} frames`);
  }
  if (!s.lights.length) lines.push('- nothing');
  lines.push('');
}

lines.push('## Exactly black pixels against the unlit share of the model', '');
const series = [{ name: 'unlit by the scene model', values: unlit, times, rgb: [60, 60, 60], dash: 8 }];
const colours = { '2d': [200, 60, 40], webgl2: [40, 90, 200] };
for (const s of summaries) {
  series.push({ name: `exactly black, ${s.run.renderer}`, values: blackShare(s), times, rgb: colours[s.run.file] });
}
blackPlot(series, join(OUT, 'black.png'));
lines.push('![black pixels per frame](black.png)', '');
lines.push('How the unlit share is computed: from the scene model alone (page/src/model.js), a pixel counts as lit in ' +
  'a frame when its square overlaps an element that gives light there: the horizon and lake glows (the rows ' +
  'from 388.8 to 928.8), the far ridge (its colour 4, 6, 10 is not black), the aurora ribbons and their ' +
  'reflections (for each pixel column, the open span from the ribbon\'s top edge to its bottom edge at the ' +
  'column\'s centre, wherever its strength is above 0), the moon\'s halo (radius 90), the path on the water, ' +
  'every star and star reflection as its disc, the shooting star as its 1.6 wide streak, and each firefly with a ' +
  'pulse of at least 0.02 as its glow of radius 7. A pixel wholly inside the black near ridge is unlit unless a ' +
  'firefly lies over it. Every other pixel is unlit. The renderers leave black some pixels the model lights ' +
  'faintly (light below half a code rounds to 0, as at the far ends of the glows), so the black share lies above ' +
  'the unlit share. Pixels shown lit where the model has no light are counted apart (the summary\'s "shown lit ' +
  'where the model has no light"): the light a renderer spreads beyond what the model lights.', '');

lines.push('## Dither of the WebGL2 sky', '');
if (!ditherResults && !ASKED_GL) {
  lines.push(`Not measured in this run (\`--renderers ${opts.renderers}\`).`, '');
} else if (!ditherResults) {
  lines.push('Renderer not present: the page drew `?renderer=webgl2` with the canvas painter, so there is no WebGL2 sky to measure.', '');
} else {
  lines.push(`The sky layer alone (\`?sky=1\`) at ${DITHER_FRAMES} moments spread over the crossing, per 64 x 64 block ` +
    'of whole blocks and per channel: the mean of the output against the exact mean of the model (the glows, the ' +
    'aurora and the moon\'s halo worked out per pixel from the model\'s formulas, before any rounding), over every ' +
    'block and channel the model lights. Through the halving ramp (every channel 257 x (m >> 1), set with ' +
    '`OrvessaNight.setRamp`) the output is measured in the levels the ramp shows (code >> 1) against the levels its ' +
    'smoothed curve means for the model\'s light.', '');
  lines.push('| | blocks x channels | mean absolute error | largest error | where |', '|---|---|---|---|---|');
  for (const d of ditherResults) {
    const w = d.worst;
    lines.push(`| ${d.name} | ${d.blocks} | ${d.meanAbs.toFixed(4)} ${d.unit} | ${w.err.toFixed(4)} ${d.unit} ` +
      `(${w.have.toFixed(3)} for ${w.want.toFixed(3)}) | block at ${w.bx}, ${w.by}, ${CHANNEL[w.n]}, t = ${w.t.toFixed(0)} s |`);
  }
  lines.push('');
}
writeFileSync(join(OUT, 'report.md'), lines.join('\n'));
console.log(`wrote ${relative(process.cwd(), join(OUT, 'report.md'))} with ${summaries.length + 1} pictures beside it`);
