// Where the scene model puts light, per device pixel of a pw x ph screen at time t, worked out from
// the model's formulas rather than from any renderer's pixels. A pixel counts as lit when its
// square overlaps any element that gives light there: the horizon and lake glows, the far ridge
// (whose colour is not black), the aurora ribbons and their reflections (per column, at the
// column's centre), the moon's halo, its path on the water, the stars and their reflections, a
// shooting star and the fireflies; and it counts as unlit when it lies wholly inside the black
// near ridge (which hides all of these but the fireflies in front of it) or touches none of them.
import { STARS, RIBBONS, HORIZON_Y, MIRROR, REF_HEIGHT, MOON_RADIUS, starAt, hasReflection, reflectionWobble,
  farRidgeY, nearRidgeY, ribbonPhases, ribbonColumn, moonAt, moonDash, shootingStar, fireflyAt } from '../../page/src/model.js';

const GLOW_TOP = HORIZON_Y - 0.34 * REF_HEIGHT;
const LAKE_END = HORIZON_Y + 0.16 * REF_HEIGHT;

// The near ridge's outline between its samples, 8 reference pixels apart.
function nearLine(x) {
  const i = Math.floor(x / 8);
  const f = (x - 8 * i) / 8;
  return nearRidgeY(i) + (nearRidgeY(i + 1) - nearRidgeY(i)) * f;
}

// A line's extreme over [x0, x1]: at the ends or at a sample inside.
function extreme(line, x0, x1, pick) {
  let v = pick(line(x0), line(x1));
  for (let s = Math.ceil(x0 / 8) * 8; s < x1; s += 8) v = pick(v, line(s));
  return v;
}

// What never changes: the glows and the far ridge (lit), the inside of the near ridge (hidden).
export function staticMasks(pw, ph) {
  const k = ph / REF_HEIGHT;
  const lit = new Uint8Array(pw * ph);
  const hidden = new Uint8Array(pw * ph);
  for (let i = 0; i < pw; i++) {
    const x0 = i / k;
    const x1 = (i + 1) / k;
    const farTop = extreme(farRidgeY, x0, x1, Math.min);
    const nearBottom = extreme(nearLine, x0, x1, Math.max);
    for (let j = 0; j < ph; j++) {
      const y0 = j / k;
      const y1 = (j + 1) / k;
      const glow = y1 > GLOW_TOP && y0 < LAKE_END;
      const far = y1 > farTop && y0 < HORIZON_Y;
      if (glow || far) lit[j * pw + i] = 1;
      if (y0 >= nearBottom && y1 <= HORIZON_Y) hidden[j * pw + i] = 1;
    }
  }
  return { pw, ph, k, lit, hidden };
}

// Marks the pixels whose square overlaps the disc (cx, cy, r), reference pixels.
function disc(out, m, cx, cy, r, always) {
  const { pw, ph, k } = m;
  const x0 = Math.max(0, Math.floor((cx - r) * k));
  const x1 = Math.min(pw - 1, Math.floor((cx + r) * k));
  const y0 = Math.max(0, Math.floor((cy - r) * k));
  const y1 = Math.min(ph - 1, Math.floor((cy + r) * k));
  for (let j = y0; j <= y1; j++) {
    const dy = Math.max(j / k - cy, 0, cy - (j + 1) / k);
    for (let i = x0; i <= x1; i++) {
      const dx = Math.max(i / k - cx, 0, cx - (i + 1) / k);
      if (dx * dx + dy * dy < r * r && (always || !m.hidden[j * pw + i])) out[j * pw + i] = 1;
    }
  }
}

// The pixels the model lights at t, into `out` (a Uint8Array of pw * ph); returns their number.
export function litAt(m, t, out) {
  const { pw, ph, k } = m;
  const w = pw / k;
  out.set(m.lit);
  for (let i = 0; i < pw; i++) {
    const x = (i + 0.5) / k;
    for (const ribbon of RIBBONS) {
      const col = ribbonColumn(ribbon, ribbonPhases(ribbon, t), x);
      if (!(col.strength > 0)) continue;
      const top = col.centre - col.half;
      const bottom = col.centre + 0.6 * col.half;
      for (const [a, b] of [[top, bottom], [MIRROR - bottom, MIRROR - top]]) {
        const j0 = Math.max(0, Math.floor(a * k));
        const j1 = Math.min(ph - 1, Math.ceil(b * k) - 1);
        for (let j = j0; j <= j1; j++) if (!m.hidden[j * pw + i]) out[j * pw + i] = 1;
      }
    }
  }
  const moon = moonAt(w, t);
  disc(out, m, moon.x, moon.y, 90, false);
  for (let d = 0; d < 6; d++) {
    const dash = moonDash(moon, t, d);
    if (!dash) break;
    const j0 = Math.max(0, Math.floor((dash.y - 0.8) * k));
    const j1 = Math.min(ph - 1, Math.ceil((dash.y + 0.8) * k) - 1);
    const i0 = Math.max(0, Math.floor((dash.x - dash.width / 2) * k));
    const i1 = Math.min(pw - 1, Math.ceil((dash.x + dash.width / 2) * k) - 1);
    for (let j = j0; j <= j1; j++) for (let i = i0; i <= i1; i++) out[j * pw + i] = 1;
  }
  for (const star of STARS) {
    const at = starAt(star, w, t);
    disc(out, m, at.x, at.y, star.radius, false);
    if (hasReflection(at.y)) disc(out, m, at.x + reflectionWobble(star, t), MIRROR - at.y, star.radius, false);
  }
  const s = shootingStar(w, REF_HEIGHT, t);
  if (s && s[4] > 0) {
    const n = Math.ceil(Math.hypot(s[2] - s[0], s[3] - s[1]) * k);
    for (let q = 1; q <= n; q++) disc(out, m, s[0] + (s[2] - s[0]) * q / n, s[1] + (s[3] - s[1]) * q / n, 0.8, false);
  }
  for (let f = 0; f < 16; f++) {
    const fly = fireflyAt(f, w, t);
    if (fly.pulse >= 0.02) disc(out, m, fly.x, fly.y, 7, true);
  }
  let n = 0;
  for (let i = 0; i < out.length; i++) n += out[i];
  return n;
}

const lin = (c) => {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
};
const luminance = (rgb) => 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
const scaled = (rgb, a) => rgb.map((c) => c * a);

// The elements of the model that light the point (x, y) (reference pixels) at t, each with the
// linear light it puts there over black, for naming what lights a place. Hidden behind the near
// ridge only the fireflies count; behind the far ridge only the ridge and the fireflies.
export function elementsAt(x, y, w, t) {
  const out = [];
  const add = (name, rgb) => out.push({ name, light: luminance(rgb) });
  const behindNear = y >= nearLine(x) && y <= HORIZON_Y;
  const behindFar = y >= farRidgeY(x) && y <= HORIZON_Y;
  for (let f = 0; f < 16; f++) {
    const fly = fireflyAt(f, w, t);
    if (fly.pulse < 0.02) continue;
    const r = Math.hypot(x - fly.x, y - fly.y);
    if (r < 1.5) add('a firefly', scaled([255, 227, 160], 0.85 * fly.pulse));
    else if (r < 7) add('a firefly', scaled([255, 210, 122], 0.10 * fly.pulse));
  }
  if (behindNear) return out;
  if (behindFar) {
    add('the far ridge', [4, 6, 10]);
    return out;
  }
  if (y > GLOW_TOP && y <= HORIZON_Y) add('the horizon glow', scaled([58, 92, 138], 46 / 255 * ((1 - (HORIZON_Y - y) / 367.2) ** 2)));
  if (y > HORIZON_Y && y < LAKE_END) add('the lake glow', scaled([42, 68, 104], 28 / 255 * ((1 - (y - HORIZON_Y) / 172.8) ** 2)));
  for (const [ribbon, name] of [[RIBBONS[0], 'green'], [RIBBONS[1], 'violet']]) {
    const col = ribbonColumn(ribbon, ribbonPhases(ribbon, t), x);
    for (const refl of [false, true]) {
      const yy = refl ? MIRROR - y : y;
      const a = yy < col.centre ? (yy - (col.centre - col.half)) / col.half : 1 - (yy - col.centre) / (0.6 * col.half);
      if (a > 0) {
        add(refl ? `the ${name} aurora's reflection` : `the ${name} aurora`,
          scaled(ribbon.rgb.split(',').map(Number), Math.min(1, a) * col.strength * (refl ? 0.3 : 1)));
      }
    }
  }
  const moon = moonAt(w, t);
  const q = Math.hypot(x - moon.x, y - moon.y) / 90;
  if (q < 1) add("the moon's halo", scaled([191, 208, 255], 28 / 255 * (1 - q) ** 2));
  const R = MOON_RADIUS;
  if (Math.hypot(x - moon.x, y - moon.y) < R && Math.hypot(x - moon.x - 0.55 * R, y - moon.y + 0.25 * R) >= 0.92 * R) {
    add('the moon', scaled([242, 235, 216], 230 / 255));
  }
  for (let d = 0; d < 6; d++) {
    const dash = moonDash(moon, t, d);
    if (!dash) break;
    if (Math.abs(x - dash.x) < dash.width / 2 && Math.abs(y - dash.y) < 0.8) {
      add("the moon's path on the water", scaled([242, 235, 216], dash.opacity));
    }
  }
  for (const star of STARS) {
    const at = starAt(star, w, t);
    const rgb = star.warm ? [255, 235, 200] : [210, 225, 255];
    if (Math.hypot(x - at.x, y - at.y) < star.radius) add('a star', scaled(rgb, at.opacity));
    if (hasReflection(at.y) && Math.hypot(x - at.x - reflectionWobble(star, t), y - MIRROR + at.y) < star.radius) {
      add("a star's reflection", scaled(rgb, 0.2 * at.opacity));
    }
  }
  const s = shootingStar(w, REF_HEIGHT, t);
  if (s) {
    const vx = s[2] - s[0];
    const vy = s[3] - s[1];
    const u = Math.min(1, Math.max(0, ((x - s[0]) * vx + (y - s[1]) * vy) / (vx * vx + vy * vy)));
    if (Math.hypot(x - s[0] - vx * u, y - s[1] - vy * u) < 0.8 && u > 0) {
      add('a shooting star', scaled([255, 255, 255], 0.85 * s[4] * u));
    }
  }
  return out;
}
