// The canvas 2D painter: the night in the reference space, through a scale on the context.
import { root } from './root.js';
import { REF_HEIGHT, HORIZON_Y, MIRROR, TAU, COOL_STAR, WARM_STAR, STARS, opacity4, fadeToBlack, starX,
  starY, starTwinkle, hasReflection, reflectionWobble, farRidgeY, nearRidgeY, fireflyAt, moonAt, moonDash,
  shootingStar } from './model.js';
import { COLUMNS, TILES, tileEdge, paintAuroraTiles } from './aurora.js';
import { paintMoonDisc, paintMoonPath, paintShootingStar } from './moon.js';
import { brightStars, skylineOf, makeBright, brightModes, brightDrawn, paintBright } from './bright-stars.js';

// The painter draws the night in slices. The aurora, the stars, the moon's disc and the ridges
// change slowly: at most 3 reference pixels a second, a star's light by a fiftieth of full at most
// a frame at 24 frames a second. These slow parts are kept in a layer of the screen's size, and
// each frame redraws one slice of it, one of SLICES in turn, at the frame's own t; the canvas keeps
// its pixels from frame to frame and takes that slice from the layer. What moves fast (the moon's
// path on the water, the shooting star, the fireflies, and the brightest stars while nothing lies
// over them, bright-stars.js) is drawn on the canvas every frame, over the layer's pixels put back
// where it was the frame before. None of them meets the others, the ridges or (but the path) the
// aurora's reflections, so the order of the whole picture holds. A slice shows the frame it was
// drawn at: nothing is older than SLICES - 1 frames. The whole frame is drawn at once on the first
// frame, after a gap, on a new size or context, and when the moon starts a new crossing.
export function paint(ctx, pw, ph, t, scene) {
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  const h = REF_HEIGHT;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  if (!scene.size || scene.size[0] !== w || scene.size[1] !== h) buildScene(ctx, w, h, scene);

  const backdrop = scene.backdrop;
  if (!backdrop || backdrop.pw !== pw || backdrop.ph !== ph) buildBackdrop(pw, ph, scene);
  paintSlices(ctx, pw, ph, t, scene, k, w);
}

// The backdrop over device columns [x0, x1), in device pixels: the black sky and the glows never
// change at one size, so they are copied from the backdrop, and only the rows above and below its
// band are filled black.
function paintBackdrop(ctx, pw, ph, scene, x0, x1) {
  const band = scene.backdrop;
  ctx.globalCompositeOperation = 'source-over';
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(x0, 0, x1 - x0, band.top);
  ctx.fillRect(x0, band.top + band.height, x1 - x0, ph - band.top - band.height);
  if (x0 === 0 && x1 === pw) ctx.drawImage(band.canvas, 0, band.top);
  else ctx.drawImage(band.canvas, x0, 0, x1 - x0, band.height, x0, band.top, x1 - x0, band.height);
}

export const SLICES = 8;
export const BRIGHT = brightStars(SLICES);
// A frame this long after the one before (a hidden page shown again, a stall) is drawn whole.
const GAP_S = 0.5;
// Rectangles put back: the path, the shooting star, 16 fireflies and the bright stars.
const DAMAGE = 24 + BRIGHT.length;
const flyPlace = {};
const dashPlace = {};
const moonPlace = {};
const moonThen = {};

// The layer of the slow parts for this size, made when there is none (or one of another size).
function layerFor(scene, pw, ph) {
  let layer = scene.layer;
  if (layer && layer.pw === pw && layer.ph === ph) return layer;
  const canvas = root.document.createElement('canvas');
  canvas.width = pw;
  canvas.height = ph;
  layer = {
    canvas, ctx: canvas.getContext('2d', { alpha: false }), pw, ph, onto: null, next: 0,
    drawnAt: new Float64Array(SLICES), bounds: new Int32Array(SLICES + 1), damage: new Int32Array(4 * DAMAGE),
    damaged: 0, bright: makeBright(BRIGHT, pw, SLICES),
  };
  scene.layer = layer;
  return layer;
}

function paintSlices(ctx, pw, ph, t, scene, k, w) {
  const layer = layerFor(scene, pw, ph);
  const drawnAt = layer.drawnAt;
  let oldest = Infinity;
  let newest = -Infinity;
  for (let i = 0; i < SLICES; i++) {
    oldest = Math.min(oldest, drawnAt[i]);
    newest = Math.max(newest, drawnAt[i]);
  }
  // The moon starts a new crossing from the left: no slice may still show it on the right.
  const crossed = moonAt(w, t, moonPlace).x < moonAt(w, oldest, moonThen).x;
  const whole = layer.onto !== ctx || !(t >= newest) || t - newest > GAP_S || crossed;
  brightModes(layer.bright, w, t, moonPlace, scene.skyline);
  ctx.globalCompositeOperation = 'source-over';
  ctx.globalAlpha = 1;
  if (whole) {
    paintSlow(layer.ctx, pw, ph, t, scene, k, w, 0, TILES, layer.bright.skip);
    brightDrawn(layer.bright, 0, pw);
    drawnAt.fill(t);
    layer.next = 0;
    sliceBounds(layer.bounds, w, t);
    layer.onto = ctx;
    layer.damaged = 0;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(layer.canvas, 0, 0);
  } else {
    const slice = layer.next;
    layer.next = (slice + 1) % SLICES;
    if (slice === 0) sliceBounds(layer.bounds, w, t);
    const from = layer.bounds[slice];
    const to = layer.bounds[slice + 1];
    paintSlow(layer.ctx, pw, ph, t, scene, k, w, from, to, layer.bright.skip);
    drawnAt[slice] = t;
    const x0 = tileEdge(from, w, k, pw);
    const x1 = tileEdge(to, w, k, pw);
    if (x1 > x0) brightDrawn(layer.bright, x0, x1);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (x1 > x0) ctx.drawImage(layer.canvas, x0, 0, x1 - x0, ph, x0, 0, x1 - x0, ph);
    const d = layer.damage;
    for (let n = 0; n < 4 * layer.damaged; n += 4) {
      ctx.drawImage(layer.canvas, d[n], d[n + 1], d[n + 2], d[n + 3], d[n], d[n + 1], d[n + 2], d[n + 3]);
    }
  }
  layer.damaged = 0;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  paintBright(ctx, layer.bright, w, t, k, pw, layer, mark);
  paintMoonPath(ctx, w, REF_HEIGHT, t);
  paintShootingStar(ctx, w, REF_HEIGHT, t);
  paintFireflies(ctx, w, REF_HEIGHT, t, 1);
  markFast(layer, w, t, k);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
}

// The slices' first tiles, and TILES, for one round of slices: equal but where an edge would cut
// through the moon's halo, which is then drawn in one slice whole. A clip across the crescent's
// own even-odd clip changes the edge pixels of its bite.
function sliceBounds(bounds, w, t) {
  const step = w / (COLUMNS - 1);
  const span = step * COLUMNS / TILES; // tile i spans [i * span - step / 2, (i + 1) * span - step / 2)
  const moon = moonAt(w, t, moonPlace);
  const left = Math.floor((moon.x - 93 + step / 2) / span);
  const right = Math.floor((moon.x + 93 + step / 2) / span);
  bounds[0] = 0;
  bounds[SLICES] = TILES;
  for (let i = 1; i < SLICES; i++) {
    const edge = i * TILES / SLICES;
    bounds[i] = left < edge && edge <= right ? (left > bounds[i - 1] ? left : right + 1) : edge;
  }
}

// The slow parts over the device columns of aurora tiles [from, to), into the layer's context,
// without the stars that `skip` marks.
function paintSlow(c, pw, ph, t, scene, k, w, from, to, skip) {
  const x0 = tileEdge(from, w, k, pw);
  const x1 = tileEdge(to, w, k, pw);
  if (x1 <= x0) return;
  const h = REF_HEIGHT;
  c.save();
  c.setTransform(1, 0, 0, 1, 0, 0);
  c.beginPath();
  c.rect(x0, 0, x1 - x0, ph);
  c.clip();
  paintBackdrop(c, pw, ph, scene, x0, x1);
  c.setTransform(k, 0, 0, k, 0, 0);
  paintAuroraTiles(c, w, h, t, k, from, to);
  // A star reaches 2 and its reflection's wobble 1.5 reference pixels from its place.
  paintStars(c, w, h, t, x0 / k - 4, x1 / k + 4, skip);
  const moon = moonAt(w, t, moonPlace);
  if (moon.x + 91 > x0 / k && moon.x - 91 < x1 / k) paintMoonDisc(c, w, h, t);
  c.fillStyle = '#04060a';
  c.fill(scene.farRidge);
  c.fillStyle = '#000';
  c.fill(scene.nearRidge);
  c.restore();
}

// Where the fast parts were drawn, in device pixels with a pixel to spare, to be put back next frame.
function markFast(layer, w, t, k) {
  const moon = moonAt(w, t, moonPlace);
  let left = Infinity;
  let right = -Infinity;
  let bottom = 0;
  for (let i = 0; i < 6; i++) {
    const dash = moonDash(moon, t, i, dashPlace);
    if (!dash) break;
    left = Math.min(left, dash.x - dash.width / 2);
    right = Math.max(right, dash.x + dash.width / 2);
    bottom = dash.y + 0.8;
  }
  if (right > left) mark(layer, k, left, MIRROR - moon.y - 0.8, right, bottom);
  const s = shootingStar(w, REF_HEIGHT, t);
  if (s) mark(layer, k, Math.min(s[0], s[2]) - 0.8, Math.min(s[1], s[3]) - 0.8, Math.max(s[0], s[2]) + 0.8,
    Math.max(s[1], s[3]) + 0.8);
  for (let i = 0; i < 16; i++) {
    const fly = fireflyAt(i, w, t, flyPlace);
    if (fly.pulse >= 0.02) mark(layer, k, fly.x - 7, fly.y - 7, fly.x + 7, fly.y + 7);
  }
}

function mark(layer, k, left, top, right, bottom) {
  const x0 = Math.max(0, Math.floor(k * left) - 1);
  const y0 = Math.max(0, Math.floor(k * top) - 1);
  const x1 = Math.min(layer.pw, Math.ceil(k * right) + 1);
  const y1 = Math.min(layer.ph, Math.ceil(k * bottom) + 1);
  if (x1 <= x0 || y1 <= y0 || layer.damaged === DAMAGE) return;
  const n = 4 * layer.damaged++;
  layer.damage[n] = x0;
  layer.damage[n + 1] = y0;
  layer.damage[n + 2] = x1 - x0;
  layer.damage[n + 3] = y1 - y0;
}

// What depends on the size alone: the two ridge outlines, the two glow gradients and the skyline.
export function buildScene(ctx, w, h, scene) {
  scene.size = [w, h];

  const far = new root.Path2D();
  far.moveTo(0, HORIZON_Y);
  for (let x = 0; x <= w + 8; x += 8) far.lineTo(x, farRidgeY(x));
  far.lineTo(w, HORIZON_Y);
  far.closePath();
  scene.farRidge = far;

  const near = new root.Path2D();
  near.moveTo(0, HORIZON_Y);
  for (let i = 0; 8 * i <= w + 16; i++) near.lineTo(8 * i, nearRidgeY(i));
  near.lineTo(w, HORIZON_Y);
  near.closePath();
  scene.nearRidge = near;

  scene.glow = fadeToBlack(ctx.createLinearGradient(0, HORIZON_Y, 0, HORIZON_Y - 0.34 * h), 58, 92, 138, 46 / 255);
  scene.lakeGlow = fadeToBlack(ctx.createLinearGradient(0, HORIZON_Y, 0, HORIZON_Y + 0.16 * h), 42, 68, 104, 28 / 255);
  scene.skyline = skylineOf(farRidgeY, nearRidgeY, w);
}

// The first device row of the backdrop's band: a whole number of 8-row blocks, so that whatever
// pattern the canvas dithers its gradients with lands on the same pixels as on the screen.
function glowTop(k) {
  return 8 * Math.floor(k * (HORIZON_Y - 0.34 * REF_HEIGHT) / 8);
}

// The frame's first three steps, drawn once per device size into an opaque canvas of the rows the
// glows reach: black over everything, the horizon glow and the lake glow. Only the horizon and the
// lake carry a trace of light, which makes the ridges read as silhouettes.
export function buildBackdrop(pw, ph, scene) {
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  const h = REF_HEIGHT;
  const top = Math.min(ph, glowTop(k));
  const bottom = Math.min(ph, Math.ceil(k * (HORIZON_Y + 0.16 * h)) + 1);
  const canvas = root.document.createElement('canvas');
  canvas.width = pw;
  canvas.height = bottom - top; // at least the horizon's row
  const b = canvas.getContext('2d', { alpha: false });
  b.setTransform(k, 0, 0, k, 0, -top);
  b.globalCompositeOperation = 'source-over';
  b.fillStyle = '#000';
  b.fillRect(0, 0, w + 1, h + 1);
  b.fillStyle = scene.glow;
  b.fillRect(0, HORIZON_Y - 0.34 * h, w, 0.34 * h);
  b.fillStyle = scene.lakeGlow;
  b.fillRect(0, HORIZON_Y, w, 0.16 * h);
  scene.backdrop = { canvas, pw, ph, top, height: bottom - top };
}

const WARM_FILL = 'rgb(' + WARM_STAR + ')';
const COOL_FILL = 'rgb(' + COOL_STAR + ')';

// Each star in its colour at its opacity, through globalAlpha (see opacity4); only those whose
// place lies between `left` and `right` when they are given, and of those that `skip` marks only
// the reflection.
export function paintStars(ctx, w, h, t, left = -Infinity, right = Infinity, skip = null) {
  let fill = null;
  for (let i = 0; i < STARS.length; i++) {
    const star = STARS[i];
    const x = starX(star, w, t);
    if (x < left || x > right) continue;
    const y = starY(star);
    const opacity = star.alpha * starTwinkle(star, t);
    const colour = star.warm ? WARM_FILL : COOL_FILL;
    if (colour !== fill) {
      ctx.fillStyle = colour;
      fill = colour;
    }
    if (!skip || !skip[i]) {
      ctx.globalAlpha = opacity4(opacity);
      ctx.beginPath();
      ctx.arc(x, y, star.radius, 0, TAU);
      ctx.fill();
    }
    if (hasReflection(y)) {
      ctx.globalAlpha = opacity4(opacity * 0.20);
      ctx.beginPath();
      ctx.arc(x + reflectionWobble(star, t), MIRROR - y, star.radius, 0, TAU);
      ctx.fill();
    }
  }
  ctx.globalAlpha = 1;
}

const flyScratch = {};

export function paintFireflies(ctx, w, h, t, s) {
  for (let i = 0; i < 16; i++) {
    const fly = fireflyAt(i, w, t, flyScratch);
    if (fly.pulse < 0.02) continue; // dark half of the time
    ctx.fillStyle = 'rgb(255,210,122)';
    ctx.globalAlpha = opacity4(0.10 * fly.pulse);
    ctx.beginPath();
    ctx.arc(fly.x, fly.y, 7 * s, 0, TAU);
    ctx.fill();
    ctx.fillStyle = 'rgb(255,227,160)';
    ctx.globalAlpha = opacity4(0.85 * fly.pulse);
    ctx.beginPath();
    ctx.arc(fly.x, fly.y, 1.5 * s, 0, TAU);
    ctx.fill();
  }
  ctx.globalAlpha = 1;
}
