// The Orvessa wordmark: 744 x 153 RGBA on transparent, drawn from hand-set stroke outlines of a
// round geometric sans (lines and elliptic arcs of one weight with round ends) and rasterised
// with supersampled coverage. Run: node tools/wordmark.mjs <out.png>
import { writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { encodePng } from './png.mjs';

export const WIDTH = 744;
export const HEIGHT = 153;

const HALF = 7; // half the stroke weight
const BASE = 136; // baseline
const XTOP = 50; // x-height
const CAP = 14; // cap height of the O
const MID = (XTOP + BASE) / 2; // centre of the lower-case bowls
const BOWL = (BASE - XTOP) / 2 - HALF; // radius of a lower-case bowl's centre line
const COLOUR = [236, 242, 255];

function arc(cx, cy, rx, ry, from, to) {
  // Angles in degrees, y down: -90 is the top. A polyline fine enough to pass for a curve.
  const steps = Math.max(8, Math.ceil(Math.abs(to - from) / 3));
  const points = [];
  for (let s = 0; s <= steps; s++) {
    const a = ((from + (to - from) * s / steps) * Math.PI) / 180;
    points.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return points;
}

// Each glyph: a list of stroke polylines, drawn with x from 0 at its left stroke centre.
const GLYPHS = {
  O() {
    const r = (BASE - CAP) / 2 - HALF;
    return [arc(r, (CAP + BASE) / 2, r, r, 0, 360)];
  },
  r() {
    const s = 24;
    return [
      [[0, XTOP + HALF], [0, BASE - HALF]],
      arc(s, XTOP + HALF + s, s, s, -180, -45),
    ];
  },
  v() {
    const half = 33;
    return [[[0, XTOP + HALF], [half, BASE - HALF], [2 * half, XTOP + HALF]]];
  },
  e() {
    return [
      [[0, MID], [2 * BOWL, MID]],
      arc(BOWL, MID, BOWL, BOWL, 40, 360),
    ];
  },
  s() {
    // Two stacked half ellipses, point-symmetric about the middle of the x-height.
    const rx = 21;
    const ry = (BASE - XTOP - 2 * HALF) / 4;
    const upper = XTOP + HALF + ry;
    const lower = BASE - HALF - ry;
    return [
      arc(rx, upper, rx, ry, -25, -270),
      arc(rx, lower, rx, ry, -90, 155),
    ];
  },
  a() {
    return [
      arc(BOWL, MID, BOWL, BOWL, 0, 360),
      [[2 * BOWL, XTOP + HALF], [2 * BOWL, BASE - HALF]],
    ];
  },
};

function layout(word) {
  const glyphs = [...word].map((ch) => GLYPHS[ch]());
  const spans = glyphs.map((strokes) => {
    const xs = strokes.flat().map((p) => p[0]);
    return [Math.min(...xs) - HALF, Math.max(...xs) + HALF];
  });
  const inked = spans.reduce((sum, s) => sum + s[1] - s[0], 0);
  const margin = 14;
  const gap = (WIDTH - 2 * margin - inked) / (glyphs.length - 1);
  const placed = [];
  let pen = margin;
  glyphs.forEach((strokes, i) => {
    const shift = pen - spans[i][0];
    const segments = [];
    for (const line of strokes) {
      for (let j = 1; j < line.length; j++) {
        segments.push([line[j - 1][0] + shift, line[j - 1][1], line[j][0] + shift, line[j][1]]);
      }
    }
    placed.push({ x0: pen - 2, x1: pen + spans[i][1] - spans[i][0] + 2, segments });
    pen += spans[i][1] - spans[i][0] + gap;
  });
  return placed;
}

function distanceToSegments(px, py, segments) {
  let best = Infinity;
  for (const [ax, ay, bx, by] of segments) {
    const vx = bx - ax;
    const vy = by - ay;
    const len = vx * vx + vy * vy;
    let u = len > 0 ? ((px - ax) * vx + (py - ay) * vy) / len : 0;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    const dx = px - ax - u * vx;
    const dy = py - ay - u * vy;
    const d = dx * dx + dy * dy;
    if (d < best) best = d;
  }
  return Math.sqrt(best);
}

export function wordmarkPixels() {
  const glyphs = layout('Orvessa');
  const rgba = new Uint8Array(WIDTH * HEIGHT * 4);
  const grid = 4; // samples per pixel along each axis where the edge passes
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const glyph = glyphs.find((g) => x >= g.x0 - HALF && x <= g.x1 + HALF);
      if (!glyph) continue;
      const d = distanceToSegments(x + 0.5, y + 0.5, glyph.segments);
      let coverage;
      if (d <= HALF - 1) coverage = 1;
      else if (d >= HALF + 1) coverage = 0;
      else {
        let inside = 0;
        for (let sy = 0; sy < grid; sy++) {
          for (let sx = 0; sx < grid; sx++) {
            const ds = distanceToSegments(x + (sx + 0.5) / grid, y + (sy + 0.5) / grid, glyph.segments);
            if (ds <= HALF) inside++;
          }
        }
        coverage = inside / (grid * grid);
      }
      if (coverage === 0) continue;
      const o = (y * WIDTH + x) * 4;
      rgba[o] = COLOUR[0];
      rgba[o + 1] = COLOUR[1];
      rgba[o + 2] = COLOUR[2];
      rgba[o + 3] = Math.round(coverage * 255);
    }
  }
  return rgba;
}

export function wordmarkPng() {
  return encodePng(WIDTH, HEIGHT, wordmarkPixels());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node tools/wordmark.mjs <out.png>');
    process.exit(2);
  }
  writeFileSync(out, wordmarkPng());
  console.log(out);
}
