// The canvas aurora: a 2D canvas has no per-vertex colour, so each ribbon is sampled in columns,
// each a one-pixel strip with its own vertical gradient in a small offscreen canvas that is then
// stretched smoothly over the screen and added on.
//
// A smoothed (bicubic) stretch costs tens of nanoseconds a screen pixel, and the ribbons light only
// a band of the sky and the bottom of the lake. So the stretch runs in two passes, each only over
// the tiles that can carry light: first the smoothed stretch into a soft canvas of SOFT_X pixels
// per column and SOFT_Y per row, then a bilinear stretch of that onto the screen. The soft canvas
// holds the smoothed picture to within half a code, and the bilinear pass between its samples adds
// less than a fifth of a code more (the smoothed picture bends gently), so the result lies within
// one code of a single smoothed stretch over the whole screen.
import { root } from './root.js';
import { REF_HEIGHT, MIRROR, RIBBONS, rgba, ribbonPhases, ribbonColumn } from './model.js';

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
let soft = null;
let softCtx = null;
// The rows each layer lit in each column, [low, high), empty when low >= high.
const litLow = new Int32Array(LAYERS * COLUMNS);
const litHigh = new Int32Array(LAYERS * COLUMNS);

// `k`: device pixels per reference pixel, the scale the painter's context carries. `cheap`: the
// first stretch at the low smoothing quality, which costs less.
export function paintAurora(ctx, w, h, t, k = 1, cheap = false) {
  const doc = root.document;
  if (!aurora || aurora.ownerDocument !== doc) {
    aurora = doc.createElement('canvas');
    aurora.width = COLUMNS;
    aurora.height = AURORA_ROWS;
    auroraCtx = aurora.getContext('2d');
    soft = doc.createElement('canvas');
    soft.width = COLUMNS * SOFT_X;
    soft.height = AURORA_ROWS * SOFT_Y;
    softCtx = soft.getContext('2d');
  }
  const a = auroraCtx;
  a.globalCompositeOperation = 'source-over';
  a.clearRect(0, 0, COLUMNS, AURORA_ROWS);
  a.globalCompositeOperation = 'lighter';
  const sy = AURORA_ROWS / REF_HEIGHT;

  paintRibbon(a, RIBBONS[0], w, t, sy, false, 0);
  paintRibbon(a, RIBBONS[1], w, t, sy, false, 1);
  paintRibbon(a, RIBBONS[0], w, t, sy, true, 2);
  paintRibbon(a, RIBBONS[1], w, t, sy, true, 3);

  const tiles = litTiles();
  const s = softCtx;
  s.globalCompositeOperation = 'source-over';
  s.clearRect(0, 0, soft.width, soft.height);
  s.imageSmoothingEnabled = true;
  s.imageSmoothingQuality = cheap ? 'low' : 'high';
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
  const across = (c) => Math.min(pw, Math.max(0, Math.round(k * (c * step - step / 2))));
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

// The rectangles that can carry light, as a flat list of [first column, end column, first row,
// end row) in the offscreen canvas's columns and rows: per tile of TILE columns, the rows lit by
// any strip within REACH columns of it, widened by REACH rows and merged where they meet.
export function litTiles() {
  const tiles = [];
  const spans = [];
  for (let c0 = 0; c0 < COLUMNS; c0 += TILE) {
    const c1 = Math.min(COLUMNS, c0 + TILE);
    spans.length = 0;
    for (let i = Math.max(0, c0 - REACH); i < Math.min(COLUMNS, c1 + REACH); i++) {
      for (let layer = 0; layer < LAYERS; layer++) {
        const j = layer * COLUMNS + i;
        if (litLow[j] < litHigh[j]) {
          spans.push([Math.max(0, litLow[j] - REACH), Math.min(AURORA_ROWS, litHigh[j] + REACH)]);
        }
      }
    }
    spans.sort((p, q) => p[0] - q[0]);
    let open = null;
    for (const span of spans) {
      if (open && span[0] <= open[1]) {
        open[1] = Math.max(open[1], span[1]);
      } else {
        if (open) tiles.push(c0, c1, open[0], open[1]);
        open = span;
      }
    }
    if (open) tiles.push(c0, c1, open[0], open[1]);
  }
  return tiles;
}

function paintRibbon(a, ribbon, w, t, sy, mirrored, layer) {
  const phases = ribbonPhases(ribbon, t);
  const clear = rgba(ribbon.rgb, 0);
  for (let i = 0; i < COLUMNS; i++) {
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
    const g = a.createLinearGradient(0, top * sy, 0, bottom * sy);
    g.addColorStop(0, clear);
    g.addColorStop(1 / 1.6, rgba(ribbon.rgb, strength));
    g.addColorStop(1, clear);
    a.fillStyle = g;
    a.fillRect(i, y0, 1, y1 - y0);
    litLow[j] = Math.max(0, y0);
    litHigh[j] = Math.min(AURORA_ROWS, y1);
  }
}
