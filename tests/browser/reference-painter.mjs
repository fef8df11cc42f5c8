// The canvas painter as it drew before its aurora and its backdrop were made cheaper, kept whole
// (sky, ridges, stars, fireflies, aurora, moon and shooting star) as the picture that the shipped
// painter must match within one code. Bundled into the browser tests' pages as window.referencePaint.
import { root } from '../../page/src/root.js';
import { REF_HEIGHT, HORIZON_Y, MIRROR, TAU, COOL_STAR, WARM_STAR, STARS, RIBBONS, MOON_RADIUS, rgba, fadeToBlack,
  starAt, hasReflection, reflectionWobble, farRidgeY, nearRidgeY, fireflyAt, ribbonPhases, ribbonColumn, moonAt,
  moonDash, shootingStar } from '../../page/src/model.js';
function paint(ctx, pw, ph, t, scene) {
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
function buildScene(ctx, w, h, scene) {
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

function paintStars(ctx, w, h, t) {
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

function paintFireflies(ctx, w, h, t, s) {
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
const COLUMNS = 192;
const AURORA_ROWS = 270;

// Shared by every runner of the document; cleared and redrawn on every call.
let aurora = null;
let auroraCtx = null;

function paintAurora(ctx, w, h, t) {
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
function paintMoon(ctx, w, h, t) {
  const moon = moonAt(w, t);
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

  for (let i = 0; i < 6; i++) {
    const dash = moonDash(moon, t, i);
    if (!dash) break; // all six dashes show or none
    ctx.fillStyle = rgba('242,235,216', dash.opacity);
    ctx.fillRect(dash.x - dash.width / 2, dash.y - 0.8, dash.width, 1.6);
  }
}

function paintShootingStar(ctx, w, h, t) {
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

root.referencePaint = paint;
