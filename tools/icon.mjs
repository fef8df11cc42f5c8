// Draws the screen saver's icon: a crescent moon over a dark ridge, in the night page's colours,
// on a rounded square of black sky. Writes orvessa-night-<size>.png for each size and
// orvessa-night.ico (PNG entries) into the given folder.
//   node tools/icon.mjs <out-dir> [sizes...]
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encodePng } from './png.mjs';

const SKY_TOP = [2, 3, 8];
const GLOW = [58, 92, 138];
const MOON = [242, 235, 216];
const RIDGE = [6, 8, 14];
const SAMPLES = 4; // per axis, for smooth edges

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const smooth = (e0, e1, x) => {
  const t = Math.min(1, Math.max(0, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};

// The ridge line's height (0 top, 1 bottom) at x, a few soft hills.
const ridgeY = (x) => 0.74 - 0.07 * Math.sin(x * 3.1 + 0.6) - 0.035 * Math.sin(x * 7.3 + 1.9);

// Colour and coverage of one point of the unit square.
function sample(x, y, size) {
  const radius = 0.2;
  const dx = Math.max(Math.abs(x - 0.5) - (0.5 - radius), 0);
  const dy = Math.max(Math.abs(y - 0.5) - (0.5 - radius), 0);
  if (dx * dx + dy * dy > radius * radius) return null; // outside the rounded square

  let colour = mix(SKY_TOP, GLOW, smooth(0.25, 0.78, y) * 0.85);
  // A few stars where the icon is large enough to show them.
  if (size >= 48) {
    for (const [sx, sy, r] of [[0.22, 0.24, 0.012], [0.36, 0.14, 0.008], [0.18, 0.48, 0.009], [0.84, 0.58, 0.008]]) {
      if (Math.hypot(x - sx, y - sy) < r) colour = mix(colour, MOON, 0.8);
    }
  }
  // Crescent: the moon's disc less a disc shifted up and to the right.
  const inMoon = Math.hypot(x - 0.6, y - 0.38) < 0.21;
  const inShadow = Math.hypot(x - 0.69, y - 0.31) < 0.185;
  if (inMoon && !inShadow) colour = MOON;
  if (y > ridgeY(x)) colour = RIDGE;
  return colour;
}

export function drawIcon(size) {
  const rgba = new Uint8Array(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      let covered = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const c = sample((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size, size);
          if (!c) continue;
          covered++;
          for (let i = 0; i < 3; i++) sum[i] += c[i];
        }
      }
      const o = (py * size + px) * 4;
      if (covered > 0) for (let i = 0; i < 3; i++) rgba[o + i] = Math.round(sum[i] / covered);
      rgba[o + 3] = Math.round((255 * covered) / (SAMPLES * SAMPLES));
    }
  }
  return encodePng(size, size, rgba);
}

// An .ico whose entries are PNG images (the form Windows uses for large icons).
export function encodeIco(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(({ size, png }, i) => {
    const e = 6 + 16 * i;
    header[e] = size >= 256 ? 0 : size;
    header[e + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(png.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...images.map((image) => image.png)]);
}

const [outDir, ...sizeArgs] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node tools/icon.mjs <out-dir> [sizes...]');
  process.exit(2);
}
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [16, 24, 32, 48, 64, 128, 256];
mkdirSync(outDir, { recursive: true });
const images = sizes.map((size) => ({ size, png: drawIcon(size) }));
for (const { size, png } of images) writeFileSync(join(outDir, `orvessa-night-${size}.png`), png);
writeFileSync(join(outDir, 'orvessa-night.ico'), encodeIco(images));
