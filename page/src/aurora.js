// The canvas aurora: a 2D canvas has no per-vertex colour, so each ribbon is sampled in columns,
// each a one-pixel strip with its own vertical gradient in a small offscreen canvas that is then
// stretched smoothly over the screen and added on.
import { root } from './root.js';
import { REF_HEIGHT, MIRROR, RIBBONS, rgba, ribbonPhases, ribbonColumn } from './model.js';

export const COLUMNS = 192;
export const AURORA_ROWS = 270;

// Shared by every runner of the document; cleared and redrawn on every call.
let aurora = null;
let auroraCtx = null;

export function paintAurora(ctx, w, h, t) {
  const doc = root.document;
  if (!aurora || aurora.ownerDocument !== doc) {
    aurora = doc.createElement('canvas');
    aurora.width = COLUMNS;
    aurora.height = AURORA_ROWS;
    auroraCtx = aurora.getContext('2d');
  }
  const a = auroraCtx;
  a.globalCompositeOperation = 'source-over';
  a.clearRect(0, 0, COLUMNS, AURORA_ROWS);
  a.globalCompositeOperation = 'lighter';
  const sy = AURORA_ROWS / REF_HEIGHT;

  paintRibbon(a, RIBBONS[0], w, t, sy, false);
  paintRibbon(a, RIBBONS[1], w, t, sy, false);
  paintRibbon(a, RIBBONS[0], w, t, sy, true);
  paintRibbon(a, RIBBONS[1], w, t, sy, true);

  ctx.globalCompositeOperation = 'lighter';
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  // Column i's one-pixel strip spans one step, centred on its own place w * i / 191.
  const step = w / (COLUMNS - 1);
  ctx.drawImage(aurora, 0, 0, COLUMNS, AURORA_ROWS, -step / 2, 0, w + step, REF_HEIGHT);
  ctx.globalCompositeOperation = 'source-over';
}

function paintRibbon(a, ribbon, w, t, sy, mirrored) {
  const phases = ribbonPhases(ribbon, t);
  for (let i = 0; i < COLUMNS; i++) {
    const col = ribbonColumn(ribbon, phases, w * i / (COLUMNS - 1));
    const strength = mirrored ? col.strength * 0.30 : col.strength;
    if (strength < 0.002) continue;
    let top = col.centre - col.half;
    let bottom = col.centre + 0.6 * col.half;
    if (mirrored) {
      top = MIRROR - top;
      bottom = MIRROR - bottom;
    }
    const g = a.createLinearGradient(0, top * sy, 0, bottom * sy);
    g.addColorStop(0, rgba(ribbon.rgb, 0));
    g.addColorStop(1 / 1.6, rgba(ribbon.rgb, strength));
    g.addColorStop(1, rgba(ribbon.rgb, 0));
    a.fillStyle = g;
    const y0 = Math.floor(Math.min(top, bottom) * sy);
    const y1 = Math.ceil(Math.max(top, bottom) * sy);
    a.fillRect(i, y0, 1, y1 - y0);
  }
}
