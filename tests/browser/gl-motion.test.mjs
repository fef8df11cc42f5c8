// The WebGL2 sky in motion, in headless Chromium: over two seconds of consecutive frames, every
// frame's sky against the scene model at the moment the slow light shows (that of the frame
// seven back, the newest every slice of its texture has reached), block by block; and the same
// check finding the fault when one slice's refresh is left out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, shippedDocument } from './helpers.mjs';
import { skyLight } from './gl-helpers.mjs';
import { LIGHT_SLICES } from '../../page/src/gl/light.js';

const W = 1920;
const H = 1080;
const COLUMNS = [0, 640]; // a third of the width, so the model keeps up
const BLOCK = 64;
const T0 = 2400; // the aurora high and broad
let browser;

before(async () => {
  browser = await launchChromium({ viewport: { width: W, height: H } });
});

after(async () => {
  await browser?.close();
});

// Takes over the animation frames: window.__run(n, hz) runs n callbacks at hz from the time
// 1000 ms and returns, per drawn frame, its callback's time and its block sums (per 64 x 64
// block of COLUMNS, per channel, of the codes), read right after the frame.
const DRIVER = `(() => {
  let draws = 0;
  const P = WebGL2RenderingContext.prototype;
  const draw = P.drawArrays;
  P.drawArrays = function (...a) { draws += 1; return draw.apply(this, a); };
  let pending = null;
  window.requestAnimationFrame = (cb) => { pending = cb; return 1; };
  const [from, to] = ${JSON.stringify(COLUMNS)};
  const width = to - from;
  const codes = new Uint8Array(width * ${H} * 4);
  window.__run = (n, hz) => {
    const frames = [];
    for (let i = 0; i < n; i++) {
      const now = 1000 + i * 1000 / hz;
      const cb = pending;
      pending = null;
      const before = draws;
      cb(now);
      if (draws === before) continue;
      const gl = document.getElementById('night').getContext('webgl2');
      gl.readPixels(from, 0, width, ${H}, gl.RGBA, gl.UNSIGNED_BYTE, codes);
      const sums = [];
      for (let by = 0; by + ${BLOCK} <= ${H}; by += ${BLOCK}) {
        for (let bx = 0; bx + ${BLOCK} <= width; bx += ${BLOCK}) {
          const s = [0, 0, 0];
          for (let y = by; y < by + ${BLOCK}; y++) {
            const row = (${H} - 1 - y) * width; // read bottom row first
            for (let x = bx; x < bx + ${BLOCK}; x++) for (let c = 0; c < 3; c++) s[c] += codes[4 * (row + x) + c];
          }
          sums.push(s);
        }
      }
      frames.push({ now, sums });
    }
    return frames;
  };
})();`;

// Leaves out the drawing of one slice of the slow light, the n-th drawn into it with a scissor,
// while the renderer believes it done: that slice shows a moment a round of slices older.
const DROP_ONE_SLICE = (n) => `(() => {
  const P = WebGL2RenderingContext.prototype;
  const draw = P.drawArrays;
  let left = ${n};
  P.drawArrays = function (...a) {
    if (this.getParameter(this.FRAMEBUFFER_BINDING) !== null && this.isEnabled(this.SCISSOR_TEST) && --left === 0) return undefined;
    return draw.apply(this, a);
  };
})();`;

async function frames(init = []) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.addInitScript(DRIVER);
  for (const script of init) await page.addInitScript(script);
  await page.goto(shippedDocument() + `?renderer=webgl2&sky=1&t=${T0}`);
  await page.waitForFunction(() => typeof window.__run === 'function');
  const got = await page.evaluate(() => window.__run(125, 60));
  assert.deepEqual(errors, []);
  await page.close();
  return got;
}

const models = new Map();
// The model's block means at t, per block and channel (codes).
function modelBlocks(t) {
  if (!models.has(t)) {
    const light = skyLight(W, H, t, COLUMNS);
    const out = [];
    for (let by = 0; by + BLOCK <= H; by += BLOCK) {
      for (let bx = COLUMNS[0]; bx + BLOCK <= COLUMNS[1]; bx += BLOCK) {
        const s = [0, 0, 0];
        for (let y = by; y < by + BLOCK; y++) {
          for (let x = bx; x < bx + BLOCK; x++) for (let c = 0; c < 3; c++) s[c] += Math.min(255, light[3 * (y * W + x) + c]);
        }
        out.push(s.map((v) => v / (BLOCK * BLOCK)));
      }
    }
    models.set(t, out);
  }
  return models.get(t);
}

// The worst block of every frame against the model at the moment the frame shows: the time of the
// drawn frame LIGHT_SLICES - 1 back (the first frame's, until every slice has been refreshed).
function worst(drawn) {
  const first = drawn[0].now;
  const t = drawn.map((f) => T0 + (f.now - first) / 1000);
  return drawn.map((f, n) => {
    const want = modelBlocks(t[Math.max(0, n - (LIGHT_SLICES - 1))]);
    let most = { error: 0 };
    f.sums.forEach((s, b) => s.forEach((v, c) => {
      const error = Math.abs(v / (BLOCK * BLOCK) - want[b][c]);
      if (want[b][c] > 0 && error > most.error) most = { error, block: b, channel: c, frame: n };
    }));
    return most;
  });
}

test('two seconds of the sky in motion: every frame, every slice, on the model at the moment shown; one slice left behind shows', async () => {
  const drawn = await frames();
  assert.ok(drawn.length >= 60, `${drawn.length} frames drawn`);
  const span = (drawn.at(-1).now - drawn[0].now) / 1000;
  assert.ok(span >= 2, `over ${span} s`);
  const errors = worst(drawn);
  const bad = errors.filter((e) => e.error > 0.05);
  assert.deepEqual(bad, [], `worst ${Math.max(...errors.map((e) => e.error)).toFixed(4)}`);

  // The same check, with the third slice's refresh of the second round left out.
  const faulty = worst(await frames([DROP_ONE_SLICE(LIGHT_SLICES + 3)]));
  const found = faulty.filter((e) => e.error > 0.05);
  assert.ok(found.length > 0, `the slice left behind goes unseen: worst ${Math.max(...faulty.map((e) => e.error)).toFixed(4)}`);
});
