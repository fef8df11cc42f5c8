// What the WebGL2 renderer works out on the page for each frame, in double precision: the star
// records, the ridge samples, the moon's dashes, the fireflies and the aurora's phases. The
// shaders get only values that single-precision floats hold well: places within the screen and
// phases within [0, 2 pi).
import { TAU, STARS, MIRROR, mod, starX, starY, starTwinkle, hasReflection, reflectionWobble, farRidgeY,
  nearRidgeY, RIBBONS, ribbonPhases, moonDash, fireflyAt } from '../model.js';

export const STAR_FLOATS = 7; // x, y, radius (device pixels), opacity, red, green, blue
export const MAX_STAR_RECORDS = STARS.length * 2;

const WARM = [1, 235 / 255, 200 / 255];
const COOL = [210 / 255, 225 / 255, 1];

// Fills `data` with a record for every star and, right behind it, its reflection while that lands
// on the screen. Returns the number of records. Makes no object: it runs every frame.
export function starRecords(data, w, k, t) {
  let o = 0;
  for (let i = 0; i < STARS.length; i++) {
    const star = STARS[i];
    const x = starX(star, w, t);
    const y = starY(star);
    const rgb = star.warm ? WARM : COOL;
    // Soft sprites carry about a third more light than small hard discs.
    const opacity = 0.75 * (star.alpha * starTwinkle(star, t));
    o = putStar(data, o, x * k, y * k, star.radius * k, opacity, rgb);
    if (hasReflection(y)) {
      o = putStar(data, o, (x + reflectionWobble(star, t)) * k, (MIRROR - y) * k, star.radius * k, 0.20 * opacity, rgb);
    }
  }
  return o / STAR_FLOATS;
}

function putStar(data, o, x, y, radius, opacity, rgb) {
  data[o] = x;
  data[o + 1] = y;
  data[o + 2] = radius;
  data[o + 3] = opacity;
  data[o + 4] = rgb[0];
  data[o + 5] = rgb[1];
  data[o + 6] = rgb[2];
  return o + STAR_FLOATS;
}

// The two ridge outlines sampled every 8 reference pixels from x = 0, red the far ridge's y and
// green the near ridge's with its pines, reaching at least 40 beyond the right edge.
export function ridgeSamples(w) {
  const n = Math.ceil((w + 32) / 8) + 2;
  const data = new Float32Array(2 * n);
  for (let i = 0; i < n; i++) {
    data[2 * i] = farRidgeY(8 * i);
    data[2 * i + 1] = nearRidgeY(i);
  }
  return { n, data };
}

// The six dashes of the moon's path on the water: centre x, centre y, width, opacity; all 0 while
// the moon stands too high to be mirrored (the shader skips a dash of opacity 0).
const dashScratch = {};
const flyScratch = {};
const phaseScratch = new Array(4);

export function dashRecords(out, moon, t) {
  for (let i = 0; i < 6; i++) {
    const dash = moonDash(moon, t, i, dashScratch);
    out[4 * i] = dash ? dash.x : 0;
    out[4 * i + 1] = dash ? dash.y : 0;
    out[4 * i + 2] = dash ? dash.width : 0;
    out[4 * i + 3] = dash ? dash.opacity : 0;
  }
  return out;
}

// All sixteen fireflies, also the dark ones (the shader skips those): x, y, pulse, 0.
export function fireflyRecords(out, w, t) {
  for (let i = 0; i < 16; i++) {
    const fly = fireflyAt(i, w, t, flyScratch);
    out[4 * i] = fly.x;
    out[4 * i + 1] = fly.y;
    out[4 * i + 2] = fly.pulse;
    out[4 * i + 3] = 0;
  }
  return out;
}

// The green ribbon's four phases, then the violet one's, each reduced to [0, 2 pi) here: a
// shader's single-precision t x speed would step visibly hours into the night.
export function ribbonUniforms(out, t) {
  for (let r = 0; r < 2; r++) {
    const phases = ribbonPhases(RIBBONS[r], t, phaseScratch);
    for (let j = 0; j < 4; j++) out[4 * r + j] = mod(phases[j], TAU);
  }
  return out;
}
