// The canvas aurora: a 2D canvas has no per-vertex colour, so each ribbon is sampled in columns,
// each a one-pixel strip with its own vertical gradient in a small offscreen canvas that is then
// stretched smoothly over the screen and added on.
//
// The strips are worked out here rather than filled as 768 gradients: each gradient fill costs the
// canvas microseconds to set up, where the whole canvas of 192 by 270 takes less in script. They are
// written as the canvas fills them: the premultiplied stops, the light rising linearly to the seam
// and falling to the bottom, the stop's opacity in 8 bits, the 8 x 8 ordered dither the canvas puts
// on gradients, each layer rounded as it is added. The offscreen canvas's pixels are opaque and hold
// the premultiplied colour: added onto the screen, only the colour counts.
//
// A smoothed (bicubic) stretch costs tens of nanoseconds a screen pixel, and the ribbons light only
// a band of the sky and the bottom of the lake. So the stretch runs in two passes, each only over
// the tiles that can carry light: first the smoothed stretch into a soft canvas of SOFT_X pixels
// per column and SOFT_Y per row, then a bilinear stretch of that onto the screen. The soft canvas
// holds the smoothed picture to within half a code, and the bilinear pass between its samples adds
// less than a fifth of a code more (the smoothed picture bends gently), so the result lies within
// one code of a single smoothed stretch over the whole screen.
import { root } from './root.js';
import { REF_HEIGHT, MIRROR, RIBBONS, ribbonPhases, ribbonColumn } from './model.js';

export const COLUMNS = 192;
export const AURORA_ROWS = 270;
export const SOFT_X = 3;
export const SOFT_Y = 2;
const TILE = 8; // columns per tile
const REACH = 2; // the smoothed stretch reaches two columns (and rows) beyond a lit one
const LAYERS = 4; // the two ribbons, then their reflections

// Shared by every runner of the document; cleared and redrawn on every call.
let aurora = null;
let auroraCtx = null;
let strips = null; // the offscreen canvas's pixels, written here and put in whole
let soft = null;
let softCtx = null;
// The rows each layer lit in each column, [low, high), empty when low >= high.
const litLow = new Int32Array(LAYERS * COLUMNS);
const litHigh = new Int32Array(LAYERS * COLUMNS);
// Scratch for litTiles: at most every layer of every column within REACH of one tile.
const spanLow = new Int32Array(LAYERS * (TILE + 2 * REACH));
const spanHigh = new Int32Array(LAYERS * (TILE + 2 * REACH));
const RIBBON_RGB = RIBBONS.map((ribbon) => ribbon.rgb.split(',').map(Number));

// The canvas's ordered dither for gradients, in codes, by (row & 7) * 8 + (column & 7): the 8 x 8
// Bayer matrix, scaled to just under half a code either way.
export const GRADIENT_DITHER = (function dither() {
  const table = new Float64Array(64);
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) {
      const v = x ^ y;
      const m = (v & 1) << 5 | (x & 1) << 4 | (v & 2) << 2 | (x & 2) << 1 | (v & 4) >> 1 | (x & 4) >> 2;
      table[y * 8 + x] = m * (2 / 128) - 63 / 128;
    }
  }
  return table;
})();

export const TILES = COLUMNS / TILE;
// Strips worked out beyond a run of tiles: the smoothed stretch reaches two columns past the soft
// pixels the bilinear pass reads, which reach one soft pixel past the tiles.
const STRIP_MARGIN = 4;

// The device column where tile `tile` begins (tiles meet there; 0 and pw at the ends), for a
// screen of `pw` device pixels, reference width `w` and scale `k`.
export function tileEdge(tile, w, k, pw) {
  const step = w / (COLUMNS - 1);
  return Math.min(pw, Math.max(0, Math.round(k * (tile * TILE * step - step / 2))));
}

// `k`: device pixels per reference pixel, the scale the painter's context carries.
export function paintAurora(ctx, w, h, t, k = 1) {
  paintAuroraTiles(ctx, w, h, t, k, 0, TILES);
}

// The aurora over the device columns of tiles [from, to) only, as the whole aurora lights them:
// only the strips that reach those columns are worked out, and nothing is drawn outside them.
export function paintAuroraTiles(ctx, w, h, t, k, from, to) {
  const doc = root.document;
  if (!aurora || aurora.ownerDocument !== doc) {
    aurora = doc.createElement('canvas');
    aurora.width = COLUMNS;
    aurora.height = AURORA_ROWS;
    // Opaque pixels in canvases that may hold alpha: the canvas's smoothed and added draws from a
    // canvas without alpha cost half as much again.
    auroraCtx = aurora.getContext('2d');
    strips = auroraCtx.createImageData(COLUMNS, AURORA_ROWS);
    soft = doc.createElement('canvas');
    soft.width = COLUMNS * SOFT_X;
    soft.height = AURORA_ROWS * SOFT_Y;
    softCtx = soft.getContext('2d');
  }
  const c0 = Math.max(0, from * TILE - STRIP_MARGIN);
  const c1 = Math.min(COLUMNS, to * TILE + STRIP_MARGIN);
  fillStrips(strips.data, w, t, c0, c1);
  if (c0 === 0 && c1 === COLUMNS) auroraCtx.putImageData(strips, 0, 0);
  else auroraCtx.putImageData(strips, 0, 0, c0, 0, c1 - c0, AURORA_ROWS);
  const sy = AURORA_ROWS / REF_HEIGHT;

  const tiles = litTiles(from, to);
  const s = softCtx;
  s.globalCompositeOperation = 'source-over';
  const s0 = Math.max(0, from * TILE * SOFT_X - 1);
  const s1 = Math.min(soft.width, to * TILE * SOFT_X + 1);
  s.clearRect(s0, 0, s1 - s0, soft.height);
  s.imageSmoothingEnabled = true;
  s.imageSmoothingQuality = 'high';
  s.save();
  s.beginPath();
  for (let n = 0; n < tiles.length; n += 4) {
    // One soft pixel more on every side, for the bilinear pass's neighbours.
    const x0 = Math.max(0, tiles[n] * SOFT_X - 1);
    const x1 = Math.min(soft.width, tiles[n + 1] * SOFT_X + 1);
    const y0 = Math.max(0, tiles[n + 2] * SOFT_Y - 1);
    const y1 = Math.min(soft.height, tiles[n + 3] * SOFT_Y + 1);
    s.rect(x0, y0, x1 - x0, y1 - y0);
  }
  s.clip(); // the union of the tiles, margins and all
  s.drawImage(aurora, 0, 0, COLUMNS, AURORA_ROWS, 0, 0, soft.width, soft.height);
  s.restore();

  // Column i's one-pixel strip spans one step, centred on its own place w * i / 191.
  ctx.globalCompositeOperation = 'lighter';
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'low';
  const step = w / (COLUMNS - 1);
  const pw = Math.round(w * k);
  const ph = Math.round(h * k);
  const across = (c) => tileEdge(c / TILE, w, k, pw);
  const down = (r) => Math.min(ph, Math.max(0, Math.round(k * r / sy)));
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.beginPath();
  for (let n = 0; n < tiles.length; n += 4) {
    // Tiles meet on whole device pixels, so no pixel is added twice.
    const x0 = across(tiles[n]);
    const x1 = across(tiles[n + 1]);
    const y0 = down(tiles[n + 2]);
    const y1 = down(tiles[n + 3]);
    if (x1 > x0 && y1 > y0) ctx.rect(x0, y0, x1 - x0, y1 - y0);
  }
  ctx.clip();
  ctx.setTransform(k, 0, 0, k, 0, 0);
  ctx.drawImage(soft, 0, 0, soft.width, soft.height, -step / 2, 0, w + step, REF_HEIGHT);
  ctx.restore();
  ctx.imageSmoothingQuality = 'high';
  ctx.globalCompositeOperation = 'source-over';
}

// The offscreen canvas's pixels as RGBA bytes in columns [c0, c1), opaque black and then the four
// layers' strips: the green ribbon, the violet one, then their reflections.
export function fillStrips(data, w, t, c0 = 0, c1 = COLUMNS) {
  for (let y = 0; y < AURORA_ROWS; y++) {
    for (let i = (y * COLUMNS + c0) * 4, end = (y * COLUMNS + c1) * 4; i < end; i += 4) {
      data[i] = 0;
      data[i + 1] = 0;
      data[i + 2] = 0;
      data[i + 3] = 255;
    }
  }
  const sy = AURORA_ROWS / REF_HEIGHT;
  paintRibbon(data, 0, w, t, sy, false, 0, c0, c1);
  paintRibbon(data, 1, w, t, sy, false, 1, c0, c1);
  paintRibbon(data, 0, w, t, sy, true, 2, c0, c1);
  paintRibbon(data, 1, w, t, sy, true, 3, c0, c1);
}

// The rectangles that can carry light, as a flat list of [first column, end column, first row,
// end row) in the offscreen canvas's columns and rows: per tile of TILE columns, the rows lit by
// any strip within REACH columns of it, widened by REACH rows and merged where they meet. Only the
// tiles [from, to), whose strips and those within REACH of them are worked out.
export function litTiles(from = 0, to = TILES) {
  const tiles = [];
  for (let c0 = from * TILE; c0 < to * TILE; c0 += TILE) {
    const c1 = Math.min(COLUMNS, c0 + TILE);
    // The lit spans round the tile, kept sorted by their first row as they come (a few dozen).
    let count = 0;
    for (let i = Math.max(0, c0 - REACH); i < Math.min(COLUMNS, c1 + REACH); i++) {
      for (let layer = 0; layer < LAYERS; layer++) {
        const j = layer * COLUMNS + i;
        if (litLow[j] >= litHigh[j]) continue;
        const low = Math.max(0, litLow[j] - REACH);
        const high = Math.min(AURORA_ROWS, litHigh[j] + REACH);
        let n = count++;
        while (n > 0 && spanLow[n - 1] > low) {
          spanLow[n] = spanLow[n - 1];
          spanHigh[n] = spanHigh[n - 1];
          n--;
        }
        spanLow[n] = low;
        spanHigh[n] = high;
      }
    }
    let open = -1;
    let end = -1;
    for (let n = 0; n < count; n++) {
      if (open >= 0 && spanLow[n] <= end) {
        end = Math.max(end, spanHigh[n]);
      } else {
        if (open >= 0) tiles.push(c0, c1, open, end);
        open = spanLow[n];
        end = spanHigh[n];
      }
    }
    if (open >= 0) tiles.push(c0, c1, open, end);
  }
  return tiles;
}

// One layer's strips added into `data`, the offscreen canvas's RGBA bytes, as the canvas would fill
// each column's rectangle with its three-stop gradient in "lighter" mode.
function paintRibbon(data, r, w, t, sy, mirrored, layer, c0, c1) {
  const ribbon = RIBBONS[r];
  const rgb = RIBBON_RGB[r];
  const phases = ribbonPhases(ribbon, t);
  for (let i = c0; i < c1; i++) {
    const j = layer * COLUMNS + i;
    litLow[j] = 0;
    litHigh[j] = 0;
    const col = ribbonColumn(ribbon, phases, w * i / (COLUMNS - 1));
    const strength = mirrored ? col.strength * 0.30 : col.strength;
    if (strength < 0.002) continue;
    let top = col.centre - col.half;
    let bottom = col.centre + 0.6 * col.half;
    if (mirrored) {
      top = MIRROR - top;
      bottom = MIRROR - bottom;
    }
    const y0 = Math.floor(Math.min(top, bottom) * sy);
    const y1 = Math.ceil(Math.max(top, bottom) * sy);
    if (y0 >= AURORA_ROWS) continue; // a reflection wholly below the screen
    // The seam's colour as a CSS colour carries it: the opacity to 4 places, then in 8 bits.
    const opacity = Math.round(Number(strength.toFixed(4)) * 255);
    const from = top * sy;
    const span = bottom * sy - from;
    const start = Math.max(0, y0);
    const end = Math.min(AURORA_ROWS, y1);
    for (let y = start; y < end; y++) {
      // The gradient at the pixel's centre: 0 at the top, 1 at the bottom, the seam at 0.625.
      const u = Math.min(1, Math.max(0, (y + 0.5 - from) / span));
      const f = u < 0.625 ? u / 0.625 : (1 - u) / 0.375;
      if (!(f > 0)) continue;
      const alpha = opacity * f;
      const scale = alpha / 255;
      const d = GRADIENT_DITHER[(y & 7) * 8 + (i & 7)];
      const o = (y * COLUMNS + i) * 4;
      for (let n = 0; n < 3; n++) {
        // Dithered, kept within the premultiplied range, added and rounded (clamped at 255).
        const v = Math.max(0, Math.min(alpha, rgb[n] * scale + d));
        data[o + n] = Math.floor(data[o + n] + v + 0.5);
      }
    }
    litLow[j] = start;
    litHigh[j] = end;
  }
}
