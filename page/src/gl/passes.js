// One frame, in three passes: the sky shades every pixel with the soft light, dithered, blending
// off; the stars are laid over it as instanced sprites, and the ground (moon, shooting star,
// ridges, fireflies) over them, both with the over operator for premultiplied colour.
import { root } from '../root.js';
import { REF_HEIGHT, MOON_RADIUS, moonAt, shootingStar } from '../model.js';
import { rampState } from '../ramp.js';
import { STAR_FLOATS, starRecords, dashRecords, fireflyRecords, ribbonUniforms } from './frame.js';
import { buffersRidges, buffersRamp } from './buffers.js';

// The frame's record: the context, its programs and buffers, and scratch filled every frame.
export function makeFrame(gl, programs, buffers) {
  return {
    gl,
    programs,
    buffers,
    dash: new Float32Array(24),
    flies: new Float32Array(64),
    ribbons: new Float32Array(8),
    moon: {},
  };
}

function skyPass(frame, pw, ph, k, t) {
  const { gl, buffers, moon } = frame;
  const sky = frame.programs.sky;
  const u = sky.u;
  gl.useProgram(sky.program);
  gl.uniform2f(u.uRes, pw, ph);
  gl.uniform1f(u.uK, k);
  gl.uniform2f(u.uMoon, moon.x, moon.y);
  gl.uniform4fv(u.uRibbon, ribbonUniforms(frame.ribbons, t));
  buffersRamp(buffers);
  const tables = rampState.tables;
  gl.uniform1i(u.uRampOn, tables ? 1 : 0);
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
    gl.activeTexture(gl.TEXTURE0);
  }
  gl.bindVertexArray(buffers.skyVao);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
}

function starPass(frame, pw, ph, w, k, t) {
  const { gl, buffers } = frame;
  const stars = frame.programs.stars;
  const n = starRecords(buffers.starData, w, k, t);
  gl.enable(gl.BLEND);
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA); // over, for premultiplied colour
  gl.useProgram(stars.program);
  gl.uniform2f(stars.u.uRes, pw, ph);
  gl.bindBuffer(gl.ARRAY_BUFFER, buffers.starBuffer);
  gl.bufferSubData(gl.ARRAY_BUFFER, 0, buffers.starData, 0, n * STAR_FLOATS);
  gl.bindVertexArray(buffers.starVao);
  gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, n);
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
  gl.uniform4fv(u.uFly, fireflyRecords(frame.flies, w, t));
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, buffers.ridgeTex);
  gl.uniform1i(u.uRidges, 0);
  gl.bindVertexArray(buffers.groundVao);
  gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  gl.bindVertexArray(null);
}

// Paints the whole frame at `t` on a drawing buffer of pw x ph device pixels.
export function drawFrame(frame, pw, ph, t) {
  const gl = frame.gl;
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  buffersRidges(frame.buffers, w);
  gl.viewport(0, 0, pw, ph);
  gl.disable(gl.BLEND);
  moonAt(w, t, frame.moon);
  skyPass(frame, pw, ph, k, t);
  if (root.orvessaNightSkyOnly) return; // the sky alone, for measuring the dither
  starPass(frame, pw, ph, w, k, t);
  groundPass(frame, pw, ph, w, k, t);
}
