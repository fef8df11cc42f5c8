// The canvas moon (halo, crescent, its path on the water) and the shooting star.
import { TAU, MOON_RADIUS, rgba, fadeToBlack, moonAt, moonDash, shootingStar } from './model.js';

export function paintMoon(ctx, w, h, t) {
  paintMoonDisc(ctx, w, h, t);
  paintMoonPath(ctx, w, h, t);
}

const moonScratch = {};
const dashScratch = {};

// The halo and the crescent: they move a fifth of a pixel a second.
export function paintMoonDisc(ctx, w, h, t) {
  const moon = moonAt(w, t, moonScratch);
  const cx = moon.x;
  const cy = moon.y;
  const R = MOON_RADIUS;

  ctx.fillStyle = fadeToBlack(ctx.createRadialGradient(cx, cy, 0, cx, cy, 90), 191, 208, 255, 28 / 255);
  ctx.beginPath();
  ctx.arc(cx, cy, 90, 0, TAU);
  ctx.fill();

  // The disc less the bite: clip to a square with the bite cut out (even-odd), then fill the disc.
  ctx.save();
  ctx.beginPath();
  ctx.rect(cx - 3 * R, cy - 3 * R, 6 * R, 6 * R);
  ctx.arc(cx + 0.55 * R, cy - 0.25 * R, 0.92 * R, 0, TAU);
  ctx.clip('evenodd');
  ctx.fillStyle = 'rgba(242,235,216,0.9020)';
  ctx.beginPath();
  ctx.arc(cx, cy, R, 0, TAU);
  ctx.fill();
  ctx.restore();
}

// The path on the water, six dashes that shimmer.
export function paintMoonPath(ctx, w, h, t) {
  const moon = moonAt(w, t, moonScratch);
  for (let i = 0; i < 6; i++) {
    const dash = moonDash(moon, t, i, dashScratch);
    if (!dash) break; // all six dashes show or none
    ctx.fillStyle = rgba('242,235,216', dash.opacity);
    ctx.fillRect(dash.x - dash.width / 2, dash.y - 0.8, dash.width, 1.6);
  }
}

export function paintShootingStar(ctx, w, h, t) {
  const s = shootingStar(w, h, t);
  if (!s) return;
  const g = ctx.createLinearGradient(s[0], s[1], s[2], s[3]);
  g.addColorStop(0, 'rgba(255,255,255,0)');
  g.addColorStop(1, rgba('255,255,255', 0.85 * s[4]));
  ctx.strokeStyle = g;
  ctx.lineWidth = 1.6;
  ctx.lineCap = 'round';
  ctx.beginPath();
  ctx.moveTo(s[0], s[1]);
  ctx.lineTo(s[2], s[3]);
  ctx.stroke();
}
