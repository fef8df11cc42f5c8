// Where the passes can lay anything. The sky's light falls only on the rows of the aurora, the
// glows and the moon's halo (137 to 928.8 reference pixels down) and of the aurora's reflection
// (979 down): the rows above and between are black, cleared rather than shaded. The ground lies
// only in the band of the ridges, on the moon's disc, its path on the water and the shooting
// star; everywhere else it is transparent, so its pass is drawn over these regions only, as
// rectangles that do not overlap (a pixel drawn twice would be laid over itself).
import { HORIZON_Y, MOON_RADIUS } from '../model.js';

// The sky's rows for a canvas ph device pixels tall, k of them a reference pixel, into `out` as
// four device rows from the top: the lit rows are [out[0], out[1]) and [out[2], ph), with a row
// to spare each way; the rest are black.
export function skyRows(out, ph, k) {
  // The first row whose centre lies at or below 137, the first below the last at or above 928.8,
  // the first at or below 979.
  out[0] = clampRow(Math.ceil(137 * k - 0.5) - 1, ph);
  out[1] = clampRow(Math.floor(928.8 * k - 0.5) + 2, ph);
  out[2] = Math.max(out[1], clampRow(Math.ceil(979 * k - 0.5) - 1, ph));
  out[3] = ph;
  return out;
}

function clampRow(row, ph) {
  return Math.min(ph, Math.max(0, row));
}

export const MAX_REGIONS = 4;
const boxes = new Float64Array(4 * MAX_REGIONS); // reference pixels: left, top, right, bottom
const cells = new Int32Array(4 * MAX_REGIONS); // device pixels: left, top, right, bottom (exclusive)

function addBox(n, x0, y0, x1, y1) {
  boxes[4 * n] = x0;
  boxes[4 * n + 1] = y0;
  boxes[4 * n + 2] = x1;
  boxes[4 * n + 3] = y1;
  return n + 1;
}

function overlap(a, b) {
  return cells[4 * a] < cells[4 * b + 2] && cells[4 * b] < cells[4 * a + 2] &&
    cells[4 * a + 1] < cells[4 * b + 3] && cells[4 * b + 1] < cells[4 * a + 3];
}

// Writes the regions into `out` as scissor rectangles (x, y from the bottom, width, height) for a
// canvas of pw x ph device pixels, k of them a reference pixel, the reference width w; `dash`
// the six dashes (centre x, centre y, width, opacity), `shoot` the shooting star or null. Returns
// how many. Makes no object: it runs every frame.
export function groundRegions(out, pw, ph, k, w, moon, dash, shoot) {
  // A bright shape's soft edge reaches this far out (reference pixels), as in the shader.
  const reach = Math.max(1, 0.6 * k) / k;
  // The ridges' band, as the shader tests it.
  let n = addBox(0, 0, 637.2 - 4 / k, w, HORIZON_Y + 1 / k);
  const r = MOON_RADIUS + reach;
  n = addBox(n, moon.x - r, moon.y - r, moon.x + r, moon.y + r);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i < 6; i++) {
    if (!(dash[4 * i + 3] > 0)) continue;
    const hw = dash[4 * i + 2] / 2 + reach;
    x0 = Math.min(x0, dash[4 * i] - hw);
    x1 = Math.max(x1, dash[4 * i] + hw);
    y0 = Math.min(y0, dash[4 * i + 1] - 0.8 - reach);
    y1 = Math.max(y1, dash[4 * i + 1] + 0.8 + reach);
  }
  if (x1 > x0) n = addBox(n, x0, y0, x1, y1);
  if (shoot && shoot[4] > 0) {
    const e = 0.8 + reach;
    n = addBox(n, Math.min(shoot[0], shoot[2]) - e, Math.min(shoot[1], shoot[3]) - e,
      Math.max(shoot[0], shoot[2]) + e, Math.max(shoot[1], shoot[3]) + e);
  }
  // Device pixels whose centres can lie inside, with one to spare each way, on the canvas.
  let m = 0;
  for (let i = 0; i < n; i++) {
    const left = Math.max(0, Math.floor(boxes[4 * i] * k) - 1);
    const top = Math.max(0, Math.floor(boxes[4 * i + 1] * k) - 1);
    const right = Math.min(pw, Math.ceil(boxes[4 * i + 2] * k) + 1);
    const bottom = Math.min(ph, Math.ceil(boxes[4 * i + 3] * k) + 1);
    if (right <= left || bottom <= top) continue;
    cells[4 * m] = left;
    cells[4 * m + 1] = top;
    cells[4 * m + 2] = right;
    cells[4 * m + 3] = bottom;
    m++;
  }
  // Two that overlap become the rectangle round both, until none does.
  for (let merged = true; merged;) {
    merged = false;
    for (let a = 0; a < m && !merged; a++) {
      for (let b = a + 1; b < m && !merged; b++) {
        if (!overlap(a, b)) continue;
        cells[4 * a] = Math.min(cells[4 * a], cells[4 * b]);
        cells[4 * a + 1] = Math.min(cells[4 * a + 1], cells[4 * b + 1]);
        cells[4 * a + 2] = Math.max(cells[4 * a + 2], cells[4 * b + 2]);
        cells[4 * a + 3] = Math.max(cells[4 * a + 3], cells[4 * b + 3]);
        m--;
        for (let c = 0; c < 4; c++) cells[4 * b + c] = cells[4 * m + c];
        merged = true;
      }
    }
  }
  for (let i = 0; i < m; i++) {
    out[4 * i] = cells[4 * i];
    out[4 * i + 1] = ph - cells[4 * i + 3];
    out[4 * i + 2] = cells[4 * i + 2] - cells[4 * i];
    out[4 * i + 3] = cells[4 * i + 3] - cells[4 * i + 1];
  }
  return m;
}
