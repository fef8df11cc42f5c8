// For the browser tests: the aurora's strips as the page works them out, and as the canvas itself
// fills them (a one-pixel rectangle per column with its three-stop gradient, added up in "lighter"
// mode, read through an opaque canvas so the premultiplied colour comes out whole).
import { root } from '../../page/src/root.js';
import { REF_HEIGHT, MIRROR, RIBBONS, rgba, ribbonPhases, ribbonColumn } from '../../page/src/model.js';
import { COLUMNS, AURORA_ROWS, fillStrips } from '../../page/src/aurora.js';

root.pageStrips = (w, t) => {
  const data = new Uint8ClampedArray(COLUMNS * AURORA_ROWS * 4);
  fillStrips(data, w, t);
  return data;
};

root.canvasStrips = (w, t) => {
  const doc = root.document;
  const c = doc.createElement('canvas');
  c.width = COLUMNS;
  c.height = AURORA_ROWS;
  const a = c.getContext('2d');
  a.globalCompositeOperation = 'lighter';
  const sy = AURORA_ROWS / REF_HEIGHT;
  for (const [ribbon, mirrored] of [[RIBBONS[0], false], [RIBBONS[1], false], [RIBBONS[0], true], [RIBBONS[1], true]]) {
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
      const y0 = Math.floor(Math.min(top, bottom) * sy);
      const y1 = Math.ceil(Math.max(top, bottom) * sy);
      const g = a.createLinearGradient(0, top * sy, 0, bottom * sy);
      g.addColorStop(0, rgba(ribbon.rgb, 0));
      g.addColorStop(1 / 1.6, rgba(ribbon.rgb, strength));
      g.addColorStop(1, rgba(ribbon.rgb, 0));
      a.fillStyle = g;
      a.fillRect(i, y0, 1, y1 - y0);
    }
  }
  const opaque = doc.createElement('canvas');
  opaque.width = COLUMNS;
  opaque.height = AURORA_ROWS;
  const o = opaque.getContext('2d', { alpha: false });
  o.drawImage(c, 0, 0);
  return o.getImageData(0, 0, COLUMNS, AURORA_ROWS).data;
};
