// For the WebGL2 renderer's browser tests: frames drawn only when the test grants them, the
// drawing buffer read right after each drawn frame (before the browser clears it), what the
// renderer asked of WebGL2, and the sky's light worked out from the scene model for comparison.
import { moonAt, ribbonPhases, ribbonColumn, RIBBONS } from '../../page/src/model.js';

// Script text: readCodes(gl) reads a WebGL2 drawing buffer as 8-bit codes, top row first, into
// { w, h, rows }.
export const READ_CODES = `function readCodes(gl) {
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const codes = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, codes);
    const rows = new Uint8Array(w * h * 4);
    for (let y = 0; y < h; y++) rows.set(codes.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
    return { w, h, rows };
  }`;

// An init script. The first drawn frame runs at once; `window.__grant(n)` lets n more drawn
// frames through (the callbacks the runner's pacing skips pass on their own). Right after each
// drawn frame the night canvas's WebGL2 drawing buffer is read into window.__pixels as 8-bit
// codes, top row first (null when the canvas painter drew). The counts of point-sprite draws
// and the float texture uploads are recorded in window.__gl.
export const GL_FRAMES = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  const P = WebGL2RenderingContext.prototype;
  const record = window.__gl = { points: [], uploads: [] };
  let draws = 0;
  const counted = (proto, name, also) => {
    const real = proto[name];
    proto[name] = function (...a) {
      draws += 1;
      if (also) also.call(this, a);
      return real.apply(this, a);
    };
  };
  counted(P, 'drawArrays', function (a) { if (a[0] === this.POINTS) record.points.push(a[2]); });
  counted(CanvasRenderingContext2D.prototype, 'fillRect');
  const upload = P.texImage2D;
  P.texImage2D = function (...a) {
    if (a[2] === this.RGBA32F) record.uploads.push({ width: a[3], head: Array.from(a[8].subarray(0, 16)) });
    return upload.apply(this, a);
  };
  ${READ_CODES}
  function read() {
    const gl = document.getElementById('night').getContext('webgl2');
    window.__pixels = !gl || gl.isContextLost() ? null : readCodes(gl);
  }
  let pending = null;
  let wanted = 1;
  let inFrame = false; // the runner asks for its next frame inside this one: wait until it is counted
  window.__frames = 0;
  window.__drawn = 0;
  function pump() {
    if (inFrame || !pending || wanted <= 0) return;
    const cb = pending;
    pending = null;
    request((now) => {
      const before = draws;
      inFrame = true;
      try {
        cb(now);
      } finally {
        inFrame = false;
      }
      window.__frames += 1;
      if (draws > before) {
        read();
        window.__drawn += 1;
        wanted -= 1;
      }
      pump();
    });
  }
  window.requestAnimationFrame = (cb) => {
    pending = cb;
    pump();
    return 1;
  };
  window.__grant = (n) => {
    wanted += n;
    pump();
  };
})();`;

// The codes of the last drawn frame, with a reader by place (x from the left, y from the top).
export async function glPixels(page) {
  const got = await page.evaluate(() => {
    const p = window.__pixels;
    if (!p) return null;
    let s = '';
    for (let i = 0; i < p.rows.length; i += 0x8000) s += String.fromCharCode.apply(null, p.rows.subarray(i, i + 0x8000));
    return { w: p.w, h: p.h, b64: btoa(s) };
  });
  if (!got) return null;
  const data = Buffer.from(got.b64, 'base64');
  const px = (x, y) => {
    const o = (y * got.w + x) * 4;
    return [data[o], data[o + 1], data[o + 2]];
  };
  return { width: got.w, height: got.h, data, px };
}

// Lets `n` more frames be drawn and waits until they are.
export async function drawFrames(page, n = 1) {
  const before = await page.evaluate(() => window.__drawn);
  await page.evaluate((k) => window.__grant(k), n);
  await page.waitForFunction((target) => window.__drawn >= target, before + n, { polling: 20 });
}

const smoothstep = (a) => a * a * (3 - 2 * a);
const fadeQ = (q) => {
  const c = Math.min(1, Math.max(0, q));
  return (1 - c) * (1 - c);
};
const RGB = (text) => text.split(',').map(Number);

// The sky layer's light before the dither, in codes (0 to 255, fractional), per device pixel of a
// pw x ph canvas at t: the glows, the aurora evaluated at every column and the moon's halo, from
// the scene model's formulas. Rows top first, three floats a pixel. `columns` (optional, [from,
// to)) works out only those columns, leaving the others 0.
export function skyLight(pw, ph, t, columns = [0, pw]) {
  const k = ph / 1080;
  const w = pw / k;
  const light = new Float64Array(pw * ph * 3);
  const moon = moonAt(w, t);
  const ribbons = RIBBONS.map((r) => ({ rgb: RGB(r.rgb), phases: ribbonPhases(r, t), ribbon: r }));
  const [from, to] = columns;
  const column = [];
  for (let i = from; i < to; i++) {
    const x = (i + 0.5) / k;
    column[i] = ribbons.map((r) => ({ ...ribbonColumn(r.ribbon, r.phases, x), rgb: r.rgb }));
  }
  const horizon = [58, 92, 138].map((c) => c * 46 / 255);
  const lake = [42, 68, 104].map((c) => c * 28 / 255);
  const halo = [191, 208, 255];
  for (let j = 0; j < ph; j++) {
    const y = (j + 0.5) / k;
    const glow = y <= 756 ? horizon.map((c) => c * fadeQ((756 - y) / 367.2)) : lake.map((c) => c * fadeQ((y - 756) / 172.8));
    for (let i = from; i < to; i++) {
      const x = (i + 0.5) / k;
      const c = glow.slice();
      for (const refl of [false, true]) {
        for (const col of column[i]) {
          const yy = refl ? 1512 - y : y;
          const a = yy < col.centre ? (yy - (col.centre - col.half)) / col.half : 1 - (yy - col.centre) / (0.6 * col.half);
          const s = smoothstep(Math.min(1, Math.max(0, a))) * col.strength * (refl ? 0.3 : 1);
          for (let n = 0; n < 3; n++) c[n] += col.rgb[n] * s;
        }
      }
      const q = Math.hypot(x - moon.x, y - moon.y) / 90;
      if (q < 1) {
        const a = (28 / 255) * (1 - q);
        for (let n = 0; n < 3; n++) c[n] = halo[n] * a * (1 - q) + c[n] * (1 - a);
      }
      light.set(c, (j * pw + i) * 3);
    }
  }
  return light;
}
