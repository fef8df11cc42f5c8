// The canvas 2D painter: one whole frame in the reference space, through a scale on the context.
import { root } from './root.js';
import { REF_HEIGHT, HORIZON_Y, MIRROR, TAU, COOL_STAR, WARM_STAR, STARS, opacity4, fadeToBlack, starX,
  starY, starTwinkle, hasReflection, reflectionWobble, farRidgeY, nearRidgeY, fireflyAt } from './model.js';
import { paintAurora } from './aurora.js';
import { paintMoon, paintShootingStar } from './moon.js';

// `cheap`: the cheaper form, for a machine where the full one cannot hold its rate.
export function paint(ctx, pw, ph, t, scene, cheap) {
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  const h = REF_HEIGHT;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  if (!scene.size || scene.size[0] !== w || scene.size[1] !== h) buildScene(ctx, w, h, scene);

  const backdrop = scene.backdrop;
  if (!backdrop || backdrop.pw !== pw || backdrop.ph !== ph) buildBackdrop(pw, ph, scene);

  // The black sky and the glows never change at one size: they are copied from the backdrop, and
  // only the rows above and below its band are filled black.
  const band = scene.backdrop;
  ctx.globalCompositeOperation = 'source-over';
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, pw, band.top);
  ctx.fillRect(0, band.top + band.height, pw, ph - band.top - band.height);
  ctx.drawImage(band.canvas, 0, band.top);
  ctx.setTransform(k, 0, 0, k, 0, 0);

  paintAurora(ctx, w, h, t, k, cheap === true);
  paintStars(ctx, w, h, t);
  paintMoon(ctx, w, h, t);
  paintShootingStar(ctx, w, h, t);

  ctx.fillStyle = '#04060a';
  ctx.fill(scene.farRidge);
  ctx.fillStyle = '#000';
  ctx.fill(scene.nearRidge);

  paintFireflies(ctx, w, h, t, 1);
}

// What depends on the size alone: the two ridge outlines and the two glow gradients.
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

// Each star in its colour at its opacity, through globalAlpha (see opacity4).
export function paintStars(ctx, w, h, t) {
  let fill = null;
  for (let i = 0; i < STARS.length; i++) {
    const star = STARS[i];
    const x = starX(star, w, t);
    const y = starY(star);
    const opacity = star.alpha * starTwinkle(star, t);
    const colour = star.warm ? WARM_FILL : COOL_FILL;
    if (colour !== fill) {
      ctx.fillStyle = colour;
      fill = colour;
    }
    ctx.globalAlpha = opacity4(opacity);
    ctx.beginPath();
    ctx.arc(x, y, star.radius, 0, TAU);
    ctx.fill();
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
