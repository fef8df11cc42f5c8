// One frame. The slow light's texture is brought to the frame (gl/light.js); the sky shades every
// pixel with the soft light, dithered, blending off; then, with the over operator for
// premultiplied colour, the stars as point sprites, the ground (moon, shooting star, ridges) over
// the regions where it lies (gl/regions.js), and the fireflies as point sprites in front.
import { root } from '../root.js';
import { REF_HEIGHT, MOON_RADIUS, moonAt, shootingStar } from '../model.js';
import { rampState } from '../ramp.js';
import { STAR_FLOATS, starRecords, dashRecords, fireflyRecords, ribbonUniforms } from './frame.js';
import { buffersRidges, buffersRamp } from './buffers.js';
import { programsDirect } from './programs.js';
import { lightFrame } from './light.js';
import { MAX_REGIONS, skyRows, groundRegions } from './regions.js';

// How far past the canvas's edges the sprites' viewport reaches: a sprite whose centre lies off
// the viewport may be clipped whole, and a star's reflection wobbles up to 1.5 reference pixels
// past the edge.
const SPRITE_MARGIN = 64;

// The frame's record: the context, its programs, buffers and slow light (null where the sky
// works out its aurora itself), and scratch filled every frame.
export function makeFrame(gl, programs, buffers, light) {
  const dims = gl.getParameter(gl.MAX_VIEWPORT_DIMS);
  return {
    gl,
    programs,
    buffers,
    light,
    maxViewport: dims ? [dims[0], dims[1]] : [0, 0],
    dash: new Float32Array(24),
    flies: new Float32Array(64),
    ribbons: new Float32Array(8),
    regions: new Int32Array(4 * MAX_REGIONS),
    skyRows: new Int32Array(4),
    moon: {},
  };
}

function skyPass(frame, pw, ph, k) {
  const { gl, buffers, moon, light } = frame;
  const tables = rampState.tables;
  const sky = tables ? frame.programs.skyRamp : frame.programs.sky;
  const u = sky.u;
  gl.useProgram(sky.program);
  gl.uniform2f(u.uRes, pw, ph);
  gl.uniform1f(u.uK, k);
  gl.uniform2f(u.uMoon, moon.x, moon.y);
  if (light) {
    gl.activeTexture(gl.TEXTURE5);
    gl.bindTexture(gl.TEXTURE_2D, light.texture);
    gl.uniform1i(u.uLight, 5);
    gl.uniform3iv(u.uLightRows, light.rows);
    gl.uniform1i(u.uLightHeight, light.height);
    gl.uniform1i(u.uSliceRows, light.sliceRows);
    gl.uniform1fv(u.uSliceMix, light.mix);
  } else {
    gl.uniform4fv(u.uRibbon, frame.ribbons);
  }
  if (tables) {
    for (let i = 0; i < buffers.rampTex.length; i++) {
      gl.activeTexture(gl.TEXTURE1 + i);
      gl.bindTexture(gl.TEXTURE_2D, buffers.rampTex[i]);
    }
    gl.uniform1i(u.uCurve, 1);
    gl.uniform1i(u.uNearest, 2);
    gl.uniform1i(u.uSpacing, 3);
    gl.uniform1i(u.uShown, 4);
    gl.uniform3fv(u.uRampLow, tables.low);
    gl.uniform3fv(u.uRampBlack, tables.black);
  }
  gl.activeTexture(gl.TEXTURE0);
  gl.bindVertexArray(buffers.quadVao);
  // The rows no light reaches take the code of the lowest level (0 without a ramp) by a clear;
  // the others are shaded.
  const rows = skyRows(frame.skyRows, ph, k);
  const black = tables ? tables.black : null;
  gl.clearColor(black ? black[0] : 0, black ? black[1] : 0, black ? black[2] : 0, 1);
  gl.enable(gl.SCISSOR_TEST);
  for (let band = 0; band < 4; band += 2) {
    const top = band === 0 ? 0 : rows[1];
    const lit = rows[band];
    if (lit > top) {
      gl.scissor(0, ph - lit, pw, lit - top);
      gl.clear(gl.COLOR_BUFFER_BIT);
    }
    if (rows[band + 1] > lit) {
      gl.scissor(0, ph - rows[band + 1], pw, rows[band + 1] - lit);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
  }
  gl.disable(gl.SCISSOR_TEST);
}

// The margin the sprites' viewport can have at this size.
function spriteMargin(frame, pw, ph) {
  const most = frame.maxViewport;
  return Math.max(0, Math.min(SPRITE_MARGIN, Math.floor((most[0] - pw) / 2), Math.floor((most[1] - ph) / 2)));
}

function starPass(frame, pw, ph, w, k, t, margin) {
  const { gl, buffers } = frame;
  const stars = frame.programs.stars;
  const n = starRecords(buffers.starData, w, k, t);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA); // over, for premultiplied colour
  gl.useProgram(stars.program);
  gl.uniform2f(stars.u.uRes, pw, ph);
  gl.uniform1f(stars.u.uMargin, margin);
  gl.bindBuffer(gl.ARRAY_BUFFER, buffers.starBuffer);
  gl.bufferSubData(gl.ARRAY_BUFFER, 0, buffers.starData, 0, n * STAR_FLOATS);
  gl.bindVertexArray(buffers.starVao);
  gl.viewport(-margin, -margin, pw + 2 * margin, ph + 2 * margin);
  gl.drawArrays(gl.POINTS, 0, n);
  gl.viewport(0, 0, pw, ph);
}

function groundPass(frame, pw, ph, w, k, t) {
  const { gl, buffers, moon } = frame;
  const ground = frame.programs.ground;
  const u = ground.u;
  gl.useProgram(ground.program);
  gl.uniform2f(u.uRes, pw, ph);
  gl.uniform1f(u.uK, k);
  gl.uniform3f(u.uMoonDisc, moon.x, moon.y, MOON_RADIUS);
  gl.uniform4fv(u.uDash, dashRecords(frame.dash, moon, t));
  const shoot = shootingStar(w, REF_HEIGHT, t);
  gl.uniform1f(u.uShootFade, shoot ? shoot[4] : 0);
  if (shoot) gl.uniform4f(u.uShoot, shoot[0], shoot[1], shoot[2], shoot[3]);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, buffers.ridgeTex);
  gl.uniform1i(u.uRidges, 0);
  gl.bindVertexArray(buffers.quadVao);
  const regions = frame.regions;
  const n = groundRegions(regions, pw, ph, k, w, moon, frame.dash, shoot);
  gl.enable(gl.SCISSOR_TEST);
  for (let i = 0; i < n; i++) {
    gl.scissor(regions[4 * i], regions[4 * i + 1], regions[4 * i + 2], regions[4 * i + 3]);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }
  gl.disable(gl.SCISSOR_TEST);
}

function flyPass(frame, pw, ph, w, k, t, margin) {
  const { gl, buffers } = frame;
  const flies = frame.programs.flies;
  const u = flies.u;
  gl.useProgram(flies.program);
  gl.uniform2f(u.uRes, pw, ph);
  gl.uniform1f(u.uK, k);
  gl.uniform1f(u.uMargin, margin);
  gl.uniform4fv(u.uFly, fireflyRecords(frame.flies, w, t));
  gl.bindVertexArray(buffers.quadVao);
  gl.viewport(-margin, -margin, pw + 2 * margin, ph + 2 * margin);
  gl.drawArrays(gl.POINTS, 0, 16);
  gl.viewport(0, 0, pw, ph);
}

// Paints the whole frame at `t` on a drawing buffer of pw x ph device pixels.
export function drawFrame(frame, pw, ph, t) {
  const { gl, programs, buffers } = frame;
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  buffersRidges(buffers, w);
  buffersRamp(buffers);
  moonAt(w, t, frame.moon);
  ribbonUniforms(frame.ribbons, t);
  // No texture to be had at this size: the sky works the aurora out itself from now on. A lost
  // context's answers say nothing of that (the slot builds a new renderer on a restored one).
  if (frame.light && !lightFrame(frame.light, programs.light, buffers.quadVao, pw, ph, k, t, frame.ribbons) &&
    !gl.isContextLost()) {
    frame.light = null;
    programsDirect(programs, gl);
  }
  gl.viewport(0, 0, pw, ph);
  gl.disable(gl.BLEND);
  skyPass(frame, pw, ph, k);
  if (!root.orvessaNightSkyOnly) { // the sky alone, for measuring the dither
    const margin = spriteMargin(frame, pw, ph);
    starPass(frame, pw, ph, w, k, t, margin);
    groundPass(frame, pw, ph, w, k, t);
    flyPass(frame, pw, ph, w, k, t, margin);
  }
  gl.bindVertexArray(null);
}
