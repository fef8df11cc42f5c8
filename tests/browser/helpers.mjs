// Shared by the browser tests: the shipped document, the system Chromium, and pixel reading.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { inflateSync } from 'node:zlib';
import { launchChromium, ONE_FRAME } from '../../tools/chromium.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// The document the build ships (ORVESSA_PAGE overrides); built on demand when it is missing.
export function shippedDocument() {
  const path = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
  if (!existsSync(path)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), path], { stdio: 'inherit' });
  return pathToFileURL(path).href;
}

export { launchChromium, ONE_FRAME };

// Opens the document with a query; with `oneFrame` only the first animation frame is drawn.
export async function openNight(context, query = '', { oneFrame = true, init = [] } = {}) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (oneFrame) await page.addInitScript(ONE_FRAME);
  for (const script of init) await page.addInitScript(script);
  await page.goto(shippedDocument() + query);
  if (oneFrame) await page.waitForFunction(() => window.__orvessaFrames >= 1, null, { polling: 20 });
  page.errors = errors;
  return page;
}

// The canvas's pixels, as RGBA bytes, with a reader by place.
export async function readFrame(page) {
  const { width, height, b64 } = await page.evaluate(() => {
    const c = document.getElementById('night');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, b64: btoa(s) };
  });
  const data = Buffer.from(b64, 'base64');
  const px = (x, y) => {
    const o = (Math.round(y) * width + Math.round(x)) * 4;
    return [data[o], data[o + 1], data[o + 2]];
  };
  // The brightest pixel (sum of channels) in a square round (x, y).
  const brightest = (x, y, r = 2) => {
    let best = [0, 0, 0];
    for (let dy = -r; dy <= r; dy++) {
      for (let dx = -r; dx <= r; dx++) {
        const p = px(x + dx, y + dy);
        if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = p;
      }
    }
    return best;
  };
  return { width, height, data, px, brightest };
}

export const sum = (p) => p[0] + p[1] + p[2];

// Decodes an 8-bit RGB or RGBA PNG (as screenshots come) into RGBA bytes, whatever drew it.
export function decodePng(buf) {
  let off = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const type = buf.toString('latin1', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error('unsupported PNG');
      channels = data[9] === 6 ? 4 : 3;
    }
    if (type === 'IDAT') idat.push(data);
    off += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? rows[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + i] = v & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0, j = 0; i < width * height; i++, j += channels) {
    rgba[i * 4] = rows[j];
    rgba[i * 4 + 1] = rows[j + 1];
    rgba[i * 4 + 2] = rows[j + 2];
    rgba[i * 4 + 3] = channels === 4 ? rows[j + 3] : 255;
  }
  return { width, height, rgba };
}
