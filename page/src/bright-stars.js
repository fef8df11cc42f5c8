// The brightest stars, drawn on the canvas every frame rather than in the painter's slices: at a
// slice's turn their twinkle would step by a seventh of their light at once, where drawn every
// frame it changes by a thirtieth at most. Only while they are clear of what the picture lays over
// the stars (the moon's halo and crescent, the ridges); near those a star is drawn in the slices
// like the others. The canvas shows each column as the slice that drew it last, so a bright star
// is drawn every frame exactly in the columns whose last slice left it out.
import { TAU, STARS, COOL_STAR, WARM_STAR, opacity4, starX, starY, starTwinkle } from './model.js';

// A star whose brightest pixel would step by this many codes or more at a slice's turn, at 24
// frames a second, is a bright one.
const TURN_CODES = 20;
// Clear by this much (reference pixels) of the halo and the ridges: a star and the moon move less
// than a pixel in two rounds of slices, so a star still drawn here after it stopped being clear
// stays off them until its slice leaves it in.
const CLEAR = 3;
const HALO = 90;
const WARM_FILL = 'rgb(' + WARM_STAR + ')';
const COOL_FILL = 'rgb(' + COOL_STAR + ')';

// The bright stars for `slices` slices, as indices into STARS.
export function brightStars(slices) {
  const turn = slices / 24;
  const bright = [];
  for (let i = 0; i < STARS.length; i++) {
    const s = STARS[i];
    const cover = Math.min(1, Math.PI * s.radius * s.radius); // of its brightest pixel
    if (255 * s.alpha * cover * 0.35 * s.twinkleSpeed * turn >= TURN_CODES) bright.push(i);
  }
  return Int32Array.from(bright);
}

// The highest of the two ridges at each sample x = 8 i (both are straight between samples).
export function skylineOf(farRidgeY, nearRidgeY, w) {
  const n = Math.floor((w + 16) / 8) + 1;
  const top = new Float64Array(n);
  for (let i = 0; i < n; i++) top[i] = 8 * i <= w + 8 ? Math.min(farRidgeY(8 * i), nearRidgeY(i)) : nearRidgeY(i);
  return top;
}

function skylineOver(top, left, right) {
  let y = Infinity;
  const last = top.length - 1;
  for (let i = Math.max(0, Math.floor(left / 8)); i <= Math.min(last, Math.ceil(right / 8)); i++) y = Math.min(y, top[i]);
  return y;
}

// The bookkeeping for one layer of `pw` device columns: which draw of the layer each column shows
// last, and which bright stars each of the latest draws left in.
export function makeBright(bright, pw, slices) {
  const ring = 2 * slices + 2; // a column is drawn again within two rounds, however the slices shift
  return {
    bright,
    ring,
    skip: new Uint8Array(STARS.length), // 1: the layer leaves this star out now
    drawn: new Int32Array(pw), // the draw each column shows
    kept: new Uint8Array(ring * bright.length), // by draw and bright star: 1 where the draw held it
    draws: 0,
  };
}

// Which bright stars are clear at t, and so left out of the layer's draws now.
export function brightModes(b, w, t, moon, skyline) {
  for (let j = 0; j < b.bright.length; j++) {
    const i = b.bright[j];
    const star = STARS[i];
    const x = starX(star, w, t);
    const y = starY(star);
    const r = star.radius + CLEAR;
    const clear = Math.hypot(x - moon.x, y - moon.y) > HALO + r && y + r < skylineOver(skyline, x - r, x + r);
    b.skip[i] = clear ? 1 : 0;
  }
}

// The layer has just been drawn over device columns [x0, x1), leaving out the stars of `skip`.
export function brightDrawn(b, x0, x1) {
  const draw = ++b.draws % b.ring;
  const n = b.bright.length;
  for (let j = 0; j < n; j++) b.kept[draw * n + j] = 1 - b.skip[b.bright[j]];
  b.drawn.fill(draw, x0, x1);
}

// The bright stars onto the canvas (`ctx` in the reference space at scale k) in the columns whose
// draw left them out; `mark(layer, k, left, top, right, bottom)` is told where each was drawn.
export function paintBright(ctx, b, w, t, k, pw, layer, mark) {
  const n = b.bright.length;
  for (let j = 0; j < n; j++) {
    const star = STARS[b.bright[j]];
    const x = starX(star, w, t);
    const y = starY(star);
    const r = star.radius;
    const c0 = Math.max(0, Math.floor(k * (x - r)) - 1);
    const c1 = Math.min(pw, Math.ceil(k * (x + r)) + 1);
    let out = 0;
    for (let c = c0; c < c1; c++) out += 1 - b.kept[b.drawn[c] * n + j];
    if (out === 0) continue;
    const cut = out < c1 - c0;
    if (cut) {
      // Only in the columns left without it: a rectangle per run of them.
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      for (let c = c0; c < c1;) {
        if (b.kept[b.drawn[c] * n + j]) {
          c++;
          continue;
        }
        const from = c;
        while (c < c1 && !b.kept[b.drawn[c] * n + j]) c++;
        ctx.rect(from, Math.floor(k * (y - r)) - 1, c - from, Math.ceil(2 * k * r) + 2);
      }
      ctx.clip();
      ctx.setTransform(k, 0, 0, k, 0, 0);
    }
    ctx.fillStyle = star.warm ? WARM_FILL : COOL_FILL;
    ctx.globalAlpha = opacity4(star.alpha * starTwinkle(star, t));
    ctx.beginPath();
    ctx.arc(x, y, r, 0, TAU);
    ctx.fill();
    ctx.globalAlpha = 1;
    if (cut) ctx.restore();
    mark(layer, k, x - r, y - r, x + r, y + r);
  }
}
