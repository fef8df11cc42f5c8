// Shared by the browser tests: the shipped document, the system Chromium, and pixel reading.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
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
