// The night as a pure function of the reference width and of t, the seconds into the night.
// Every length is in reference pixels: 1080 tall, y down, the horizon at y = 756.

export const HORIZON = 0.70;
export const TAU = Math.PI * 2;
export const REF_HEIGHT = 1080;
export const HORIZON_Y = 756; // HORIZON * REF_HEIGHT, kept exact
export const MIRROR = 2 * HORIZON_Y; // a height y is mirrored in the lake at MIRROR - y

export const COOL_STAR = '210,225,255';
export const WARM_STAR = '255,235,200';

// Published Mulberry32: 32-bit state, sums and products modulo 2^32, logical shifts.
export function mulberry32(seed) {
  let state = seed >>> 0;
  return function next() {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = Math.imul(state ^ (state >>> 15), state | 1);
    x = (x + Math.imul(x ^ (x >>> 7), x | 61)) ^ x;
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

export function hash(n) {
  const v = Math.sin(12.9898 * n) * 43758.5453;
  return v - Math.floor(v);
}

export function mod(a, b) {
  return ((a % b) + b) % b;
}

export function ridge(x, a, b, c) {
  return 0.5 + 0.5 * (0.55 * Math.sin(0.0021 * x + a) + 0.30 * Math.sin(0.0057 * x + b) +
    0.15 * Math.sin(0.0139 * x + c));
}

// The same seed gives the same sky every night; the order of the seven draws is fixed.
export const STARS = (function buildStars() {
  const draw = mulberry32(7);
  const stars = [];
  for (let i = 0; i < 280; i++) {
    const size = Math.pow(draw(), 4); // most stars small, a few large (and faster: depth)
    const nx = draw();
    const ny = 0.97 * draw();
    const alpha = 0.22 + 0.6 * draw();
    const twinkleSpeed = 0.3 + 1.3 * draw();
    const phase = TAU * draw();
    const warm = draw() < 0.12;
    stars.push(Object.freeze({
      nx, ny, radius: 0.5 + 1.5 * size, alpha, twinkleSpeed, phase, drift: 0.15 + 0.6 * size, warm,
    }));
  }
  return Object.freeze(stars);
})();

export function rgba(rgb, a) {
  const clamped = a < 0 ? 0 : a > 1 ? 1 : a; // NaN stays NaN and shows as such
  return 'rgba(' + rgb + ',' + clamped.toFixed(4) + ')';
}

// The opacity as rgba() writes it, for the context's globalAlpha: a colour set once with an
// opacity per shape costs the canvas no colour text to parse per shape, and gives the same pixels.
export function opacity4(a) {
  const clamped = a < 0 ? 0 : a > 1 ? 1 : a;
  return Number(clamped.toFixed(4));
}

// Canvas gradients interpolate premultiplied, so a plain fade to transparent keeps its colour;
// these nine stops darken colour and opacity together, giving the (1 - q)^2 light of the glows.
export function fadeToBlack(g, r, gr, b, alpha) {
  for (let i = 0; i <= 8; i++) {
    const p = i / 8;
    const q = 1 - p;
    g.addColorStop(p, 'rgba(' + Math.round(r * q) + ',' + Math.round(gr * q) + ',' + Math.round(b * q) +
      ',' + (alpha * q).toFixed(4) + ')');
  }
  return g;
}

// Star i's place and light at t; the reflection exists only while it lands on the screen.
export function starAt(star, w, t) {
  const twinkle = starTwinkle(star, t);
  return { x: starX(star, w, t), y: starY(star), opacity: star.alpha * twinkle, twinkle };
}

// The parts of starAt one by one, for a frame that makes no object per star.
export function starX(star, w, t) {
  return mod(star.nx * w + t * star.drift, w);
}

export function starY(star) {
  return star.ny * HORIZON_Y;
}

export function starTwinkle(star, t) {
  return 0.65 + 0.35 * Math.sin(t * star.twinkleSpeed + star.phase);
}

export function hasReflection(y) {
  return MIRROR - y < REF_HEIGHT;
}

export function reflectionWobble(star, t) {
  return 1.5 * Math.sin(0.7 * t + 3 * star.phase);
}

export function farRidgeY(x) {
  return HORIZON_Y - 118.8 * ridge(x, 1.3, 0.4, 2.1);
}

// Sample i of the near ridge: a rolling base with a saw of pines, a tip on every even sample.
export function nearRidgeY(i) {
  const x = 8 * i;
  const base = HORIZON_Y - 48.6 * (0.4 + 0.6 * ridge(x, 4.2, 0.9, 5.3));
  const stand = Math.max(0, ridge(1.7 * x, 2.2, 3.1, 0.2) - 0.35);
  const tree = i % 2 === 0 ? stand * 70 * (0.6 + 0.4 * hash(Math.round(x))) : 0;
  return base - tree;
}

export const RIBBONS = Object.freeze([
  Object.freeze({ rgb: '60,255,170', peak: 0.17, baseY: 324, thickness: 140.4, speed: 1.0, seed: 0.0 }),
  Object.freeze({ rgb: '150,96,255', peak: 0.09, baseY: 421.2, thickness: 108, speed: 0.7, seed: 3.1 }),
]);

// The ribbon's four phases at t, written into `out` when one is given.
export function ribbonPhases(ribbon, t, out = new Array(4)) {
  const s = ribbon.speed;
  const seed = ribbon.seed;
  out[0] = 0.050 * s * t + seed;
  out[1] = -0.080 * s * t + 2 * seed;
  out[2] = 0.040 * s * t + seed + 1;
  out[3] = -0.030 * s * t + seed + 2;
  return out;
}

// One column of a ribbon: the seam's height, the half thickness and the peak light there.
export function ribbonColumn(ribbon, phases, x) {
  const centre = ribbon.baseY + 28 * Math.sin(0.0040 * x + phases[0]) + 18 * Math.sin(0.0110 * x + phases[1]);
  const half = ribbon.thickness * (0.6 + 0.4 * Math.sin(0.0060 * x + phases[2]));
  const glow = Math.pow(0.5 + 0.5 * Math.sin(0.0050 * x + phases[3]), 1.6);
  return { centre, half, strength: ribbon.peak * glow };
}

export const MOON_RADIUS = 15;

// The moon's centre at t, written into `out` when one is given.
export function moonAt(w, t, out = {}) {
  const u = mod(t / 7200, 1);
  out.x = w * (0.10 + 0.80 * u);
  out.y = 710.64 - 453.6 * Math.sin(Math.PI * u);
  return out;
}

// Dash i of the moon's path on the water (into `out` when one is given), or null while the moon
// is too high to mirror.
export function moonDash(moon, t, i, out = {}) {
  const m = MIRROR - moon.y;
  if (!(m < REF_HEIGHT)) return null;
  out.x = moon.x + 4 * Math.sin(0.9 * t + 1.7 * i);
  out.y = m + 11 * i;
  out.width = (26 - 3 * i) * (0.8 + 0.2 * Math.sin(1.3 * t + i));
  out.opacity = 0.16 - 0.02 * i;
  return out;
}

export function shootingStart(cycle) {
  return 8 + 30 * hash(3 * cycle + 1);
}

export function shootingActive(t) {
  const cycle = Math.floor(t / 55);
  const local = t - 55 * cycle;
  const start = shootingStart(cycle);
  return start - 0.1 < local && local < start + 1.2;
}

export function shootingStar(w, h, t) {
  const cycle = Math.floor(t / 55);
  const local = t - 55 * cycle;
  const start = shootingStart(cycle);
  if (!(start <= local && local <= start + 1.1)) return null;
  const p = (local - start) / 1.1;
  const fx = w * (0.25 + 0.65 * hash(3 * cycle + 2));
  const fy = h * HORIZON * (0.06 + 0.30 * hash(3 * cycle + 3));
  const dx = -0.87;
  const dy = 0.49;
  const run = 260 * 1.6 * p;
  const hx = fx + dx * run;
  const hy = fy + dy * run;
  return [hx - dx * 0.35 * 260, hy - dy * 0.35 * 260, hx, hy, Math.sin(Math.PI * p)];
}

// Firefly i's place and pulse at t, written into `out` when one is given.
export function fireflyAt(i, w, t, out = {}) {
  const homeX = w * (0.06 + 0.88 * hash(5 * i + 1));
  const homeY = HORIZON_Y - REF_HEIGHT * (0.02 + 0.07 * hash(5 * i + 2));
  out.x = homeX + 46 * Math.sin(0.13 * t + 6.28 * hash(5 * i + 3));
  out.y = homeY + 24 * Math.sin(0.21 * t + 6.28 * hash(5 * i + 4));
  out.pulse = Math.pow(Math.max(0, Math.sin(0.55 * t + 6.28 * hash(5 * i + 5))), 3);
  return out;
}
