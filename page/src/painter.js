// The canvas 2D painter: one whole frame in the reference space, through a scale on the context.
import { root } from './root.js';
import { REF_HEIGHT, HORIZON_Y, MIRROR, TAU, COOL_STAR, WARM_STAR, STARS, rgba, fadeToBlack, starAt,
  hasReflection, reflectionWobble, farRidgeY, nearRidgeY, fireflyAt } from './model.js';
import { paintAurora } from './aurora.js';
import { paintMoon, paintShootingStar } from './moon.js';

export function paint(ctx, pw, ph, t, scene) {
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  const h = REF_HEIGHT;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  if (!scene.size || scene.size[0] !== w || scene.size[1] !== h) buildScene(ctx, w, h, scene);

  ctx.globalCompositeOperation = 'source-over';
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, w + 1, h + 1);

  // Only the horizon and the lake carry a trace of light: the ridges read as silhouettes.
  ctx.fillStyle = scene.glow;
  ctx.fillRect(0, HORIZON_Y - 0.34 * h, w, 0.34 * h);
  ctx.fillStyle = scene.lakeGlow;
  ctx.fillRect(0, HORIZON_Y, w, 0.16 * h);

  paintAurora(ctx, w, h, t);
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

export function paintStars(ctx, w, h, t) {
  for (let i = 0; i < STARS.length; i++) {
    const star = STARS[i];
    const at = starAt(star, w, t);
    const rgb = star.warm ? WARM_STAR : COOL_STAR;
    ctx.fillStyle = rgba(rgb, at.opacity);
    ctx.beginPath();
    ctx.arc(at.x, at.y, star.radius, 0, TAU);
    ctx.fill();
    if (hasReflection(at.y)) {
      ctx.fillStyle = rgba(rgb, at.opacity * 0.20);
      ctx.beginPath();
      ctx.arc(at.x + reflectionWobble(star, t), MIRROR - at.y, star.radius, 0, TAU);
      ctx.fill();
    }
  }
}

export function paintFireflies(ctx, w, h, t, s) {
  for (let i = 0; i < 16; i++) {
    const fly = fireflyAt(i, w, t);
    if (fly.pulse < 0.02) continue; // dark half of the time
    ctx.fillStyle = rgba('255,210,122', 0.10 * fly.pulse);
    ctx.beginPath();
    ctx.arc(fly.x, fly.y, 7 * s, 0, TAU);
    ctx.fill();
    ctx.fillStyle = rgba('255,227,160', 0.85 * fly.pulse);
    ctx.beginPath();
    ctx.arc(fly.x, fly.y, 1.5 * s, 0, TAU);
    ctx.fill();
  }
}
