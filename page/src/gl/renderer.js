// The WebGL2 renderer: three passes a frame over the scene model. The sky shades every pixel
// with the soft light, dithered; the stars are instanced soft sprites; the ground lays the
// moon, the shooting star, the ridges and the fireflies over them with smooth edges.
import { root } from '../root.js';
import { REF_HEIGHT, MOON_RADIUS, moonAt, shootingStar } from '../model.js';
import { RAMP_FINE, rampState } from '../ramp.js';
import { glProgram } from './program.js';
import { rendererName, isSoftware, releaseContext, gpuFence, fenceDone, gpuTimer } from './gpu.js';
import { GL_VERTEX, GL_SKY, GL_STAR_VERTEX, GL_STAR, GL_GROUND } from './shaders.js';
import { STAR_FLOATS, MAX_STAR_RECORDS, starRecords, ridgeSamples, dashRecords, fireflyRecords,
  ribbonUniforms } from './frame.js';

// No alpha channel and nothing kept between frames: every frame paints the whole canvas. The
// browser may refuse a context it knows to be slow (its own software fallback), unless forced.
const FORCED = Object.freeze({
  alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: true,
  preserveDrawingBuffer: false, powerPreference: 'low-power',
});
const ATTRIBUTES = Object.freeze({ ...FORCED, failIfMajorPerformanceCaveat: true });

const QUAD = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);

// The renderer for `canvas`, or null where WebGL2 is refused, draws in software, or its programs
// cannot be built. `choice` (optional): `forced` takes any context the browser gives; the GPU's
// name is written to its `gpu`, and why there is no renderer to its `reason`.
export function makeGL(canvas, choice) {
  const said = choice || {};
  let gl = null;
  try {
    gl = canvas.getContext('webgl2', said.forced ? FORCED : ATTRIBUTES);
  } catch (e) {
    gl = null;
  }
  if (!gl) {
    said.reason = 'refused by the browser';
    return null;
  }
  const gpu = rendererName(gl);
  said.gpu = gpu;
  if (!said.forced && isSoftware(gpu)) {
    releaseContext(gl);
    said.reason = 'software rasteriser by name';
    return null;
  }

  let sky;
  let stars;
  let ground;
  try {
    sky = glProgram(gl, GL_VERTEX, GL_SKY);
    stars = glProgram(gl, GL_STAR_VERTEX, GL_STAR);
    ground = glProgram(gl, GL_VERTEX, GL_GROUND);
  } catch (e) {
    if (root.console) root.console.warn('Orvessa Night: WebGL2 shaders failed', e);
    releaseContext(gl);
    said.reason = 'shaders failed';
    return null;
  }

  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);

  function attribute(prog, name, buffer, size, stride, offset, divisor) {
    const location = gl.getAttribLocation(prog.program, name);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.enableVertexAttribArray(location);
    gl.vertexAttribPointer(location, size, gl.FLOAT, false, stride, offset);
    if (divisor) gl.vertexAttribDivisor(location, divisor);
  }

  function fullScreenVao(prog) {
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    attribute(prog, 'aCorner', quad, 2, 0, 0, 0);
    gl.bindVertexArray(null);
    return vao;
  }

  const skyVao = fullScreenVao(sky);
  const groundVao = fullScreenVao(ground);

  const starData = new Float32Array(MAX_STAR_RECORDS * STAR_FLOATS);
  const starBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, starBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, starData.byteLength, gl.DYNAMIC_DRAW);
  const starVao = gl.createVertexArray();
  gl.bindVertexArray(starVao);
  attribute(stars, 'aCorner', quad, 2, 0, 0, 0);
  attribute(stars, 'aStar', starBuffer, 4, STAR_FLOATS * 4, 0, 1);
  attribute(stars, 'aColor', starBuffer, 3, STAR_FLOATS * 4, 16, 1);
  gl.bindVertexArray(null);

  const ridgeTex = gl.createTexture();
  const rampTex = [gl.createTexture(), gl.createTexture(), gl.createTexture(), gl.createTexture()];
  let rampUploaded = -1;
  let ridgeFor = null;

  // Asking for the extension also enables it.
  let wantFloat = typeof gl.drawingBufferStorage === 'function' && !!gl.getExtension('EXT_color_buffer_float');
  let bufferSize = [0, 0];
  const dash = new Float32Array(24);
  const flies = new Float32Array(64);
  const ribbons = new Float32Array(8);
  const moon = {};

  function nearestTexture(texture) {
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  }

  function buildRidges(w) {
    const samples = ridgeSamples(w);
    nearestTexture(ridgeTex);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RG32F, samples.n, 1, 0, gl.RG, gl.FLOAT, samples.data);
    ridgeFor = w;
  }

  function uploadRamp() {
    rampUploaded = rampState.version;
    const tables = rampState.tables;
    if (!tables) return; // the textures keep what they held and are not used
    [[tables.curve, 256], [tables.nearest, RAMP_FINE], [tables.spacing, RAMP_FINE], [tables.shown, 256]]
      .forEach(([data, width], i) => {
        nearestTexture(rampTex[i]);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, width, 1, 0, gl.RGBA, gl.FLOAT, data);
      });
  }

  function skyPass(pw, ph, k, moon, t) {
    const u = sky.u;
    gl.useProgram(sky.program);
    gl.uniform2f(u.uRes, pw, ph);
    gl.uniform1f(u.uK, k);
    gl.uniform2f(u.uMoon, moon.x, moon.y);
    gl.uniform4fv(u.uRibbon, ribbonUniforms(ribbons, t));
    if (rampUploaded !== rampState.version) uploadRamp();
    const tables = rampState.tables;
    gl.uniform1i(u.uRampOn, tables ? 1 : 0);
    if (tables) {
      for (let i = 0; i < rampTex.length; i++) {
        gl.activeTexture(gl.TEXTURE1 + i);
        gl.bindTexture(gl.TEXTURE_2D, rampTex[i]);
      }
      gl.uniform1i(u.uCurve, 1);
      gl.uniform1i(u.uNearest, 2);
      gl.uniform1i(u.uSpacing, 3);
      gl.uniform1i(u.uShown, 4);
      gl.uniform3fv(u.uRampLow, tables.low);
      gl.uniform3fv(u.uRampBlack, tables.black);
      gl.activeTexture(gl.TEXTURE0);
    }
    gl.bindVertexArray(skyVao);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  }

  function starPass(pw, ph, w, k, t) {
    const n = starRecords(starData, w, k, t);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA); // over, for premultiplied colour
    gl.useProgram(stars.program);
    gl.uniform2f(stars.u.uRes, pw, ph);
    gl.bindBuffer(gl.ARRAY_BUFFER, starBuffer);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, starData, 0, n * STAR_FLOATS);
    gl.bindVertexArray(starVao);
    gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, n);
  }

  function groundPass(pw, ph, w, k, moon, t) {
    const u = ground.u;
    gl.useProgram(ground.program);
    gl.uniform2f(u.uRes, pw, ph);
    gl.uniform1f(u.uK, k);
    gl.uniform3f(u.uMoonDisc, moon.x, moon.y, MOON_RADIUS);
    gl.uniform4fv(u.uDash, dashRecords(dash, moon, t));
    const shoot = shootingStar(w, REF_HEIGHT, t);
    gl.uniform1f(u.uShootFade, shoot ? shoot[4] : 0);
    if (shoot) gl.uniform4f(u.uShoot, shoot[0], shoot[1], shoot[2], shoot[3]);
    gl.uniform4fv(u.uFly, fireflyRecords(flies, w, t));
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, ridgeTex);
    gl.uniform1i(u.uRidges, 0);
    gl.bindVertexArray(groundVao);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindVertexArray(null);
  }

  function draw(pw, ph, t) {
    const k = ph / REF_HEIGHT;
    const w = pw / k;
    if (w !== ridgeFor) buildRidges(w);
    if (wantFloat && (pw !== bufferSize[0] || ph !== bufferSize[1])) {
      // Half floats carry the smooth ramps whole to a 10-bit or HDR display path. A refusal may
      // come as a GL error rather than a throw: the buffer's format tells, and no error is left
      // behind for later calls to trip over.
      try {
        gl.drawingBufferStorage(gl.RGBA16F, pw, ph);
      } catch (e) {
        // judged by the format below
      }
      if (gl.drawingBufferFormat === gl.RGBA16F) bufferSize = [pw, ph];
      else wantFloat = false;
      for (let i = 0; i < 4 && gl.getError() !== gl.NO_ERROR; i++);
    }
    gl.viewport(0, 0, pw, ph);
    gl.disable(gl.BLEND);
    moonAt(w, t, moon);
    skyPass(pw, ph, k, moon, t);
    if (root.orvessaNightSkyOnly) return; // the sky alone, for measuring the dither
    starPass(pw, ph, w, k, t);
    groundPass(pw, ph, w, k, moon, t);
  }

  const timer = gpuTimer(gl);
  function timedDraw(pw, ph, t) {
    timer.begin();
    try {
      draw(pw, ph, t);
    } finally {
      timer.end();
    }
  }

  return {
    draw: timer ? timedDraw : draw,
    lost: () => gl.isContextLost(),
    gpuTime: () => (timer ? timer.take() : -1),
    gpu,
    fence: () => gpuFence(gl),
    fenceDone: (sync) => fenceDone(gl, sync),
    release: () => releaseContext(gl),
  };
}
