// An RGBA picture to draw the report's heat maps and plots on: boxes, lines, text in the built-in
// bitmap font, and a colour scale; written out as PNG.
import { writeFileSync } from 'node:fs';
import { encodePng } from '../../tools/png.mjs';
import { glyph, GLYPH_WIDTH, GLYPH_HEIGHT, textWidth } from './font.mjs';

export class Picture {
  constructor(width, height, background = [0, 0, 0]) {
    this.width = width;
    this.height = height;
    this.rgba = new Uint8Array(width * height * 4);
    this.box(0, 0, width, height, background);
  }

  set(x, y, rgb) {
    x = Math.round(x);
    y = Math.round(y);
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const o = (y * this.width + x) * 4;
    this.rgba[o] = rgb[0];
    this.rgba[o + 1] = rgb[1];
    this.rgba[o + 2] = rgb[2];
    this.rgba[o + 3] = 255;
  }

  box(x, y, w, h, rgb) {
    for (let yy = Math.max(0, Math.round(y)); yy < Math.min(this.height, Math.round(y + h)); yy++) {
      for (let xx = Math.max(0, Math.round(x)); xx < Math.min(this.width, Math.round(x + w)); xx++) this.set(xx, yy, rgb);
    }
  }

  // A straight line `thick` pixels wide; `dash` > 0 leaves gaps of that length.
  line(x0, y0, x1, y1, rgb, thick = 1, dash = 0) {
    const n = Math.max(1, Math.ceil(Math.hypot(x1 - x0, y1 - y0)));
    for (let i = 0; i <= n; i++) {
      if (dash && Math.floor(i / dash) % 2) continue;
      const x = x0 + (x1 - x0) * i / n;
      const y = y0 + (y1 - y0) * i / n;
      this.box(x - thick / 2, y - thick / 2, thick, thick, rgb);
    }
  }

  // Text with its top left at (x, y); `align` 'right' or 'centre' places it by its other end.
  text(x, y, str, { scale = 2, rgb = [230, 230, 230], align = 'left' } = {}) {
    const w = textWidth(str, scale);
    const left = align === 'right' ? x - w : align === 'centre' ? x - w / 2 : x;
    for (let c = 0; c < str.length; c++) {
      const rows = glyph(str[c]);
      for (let r = 0; r < GLYPH_HEIGHT; r++) {
        for (let b = 0; b < 5; b++) {
          if (rows[r] & (0x10 >> b)) this.box(left + (c * GLYPH_WIDTH + b) * scale, y + r * scale, scale, scale, rgb);
        }
      }
    }
    return w;
  }

  // Text running upwards, its centre at (x, y): for a vertical axis's name.
  textUp(x, y, str, { scale = 2, rgb = [230, 230, 230] } = {}) {
    const w = textWidth(str, scale);
    for (let c = 0; c < str.length; c++) {
      const rows = glyph(str[c]);
      for (let r = 0; r < GLYPH_HEIGHT; r++) {
        for (let b = 0; b < 5; b++) {
          if (rows[r] & (0x10 >> b)) this.box(x + r * scale, y + w / 2 - (c * GLYPH_WIDTH + b + 1) * scale, scale, scale, rgb);
        }
      }
    }
  }

  save(path) {
    writeFileSync(path, encodePng(this.width, this.height, this.rgba));
  }
}

// A dark-to-bright scale (black, violet, red, orange, yellow, near white) for values 0 to 1.
const STOPS = [[0, [0, 0, 4]], [0.15, [40, 11, 84]], [0.35, [120, 28, 109]], [0.55, [190, 55, 82]],
  [0.72, [237, 105, 37]], [0.87, [251, 180, 26]], [1, [252, 255, 164]]];

export function heat(v) {
  const x = Math.min(1, Math.max(0, v));
  for (let i = 1; i < STOPS.length; i++) {
    if (x <= STOPS[i][0]) {
      const [p0, c0] = STOPS[i - 1];
      const [p1, c1] = STOPS[i];
      const f = (x - p0) / (p1 - p0);
      return c0.map((c, n) => Math.round(c + (c1[n] - c) * f));
    }
  }
  return STOPS[STOPS.length - 1][1];
}
