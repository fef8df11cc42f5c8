// What the programs read besides their uniforms: the full-screen quad, the star buffer, the
// ridge texture (rebuilt for a new reference width only) and the ramp textures (uploaded once
// per new ramp).
import { RAMP_FINE, rampState } from '../ramp.js';
import { STAR_FLOATS, MAX_STAR_RECORDS, ridgeSamples } from './frame.js';

const QUAD = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);

function attribute(gl, location, buffer, size, stride, offset) {
  gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
  gl.enableVertexAttribArray(location);
  gl.vertexAttribPointer(location, size, gl.FLOAT, false, stride, offset);
}

export function makeBuffers(gl, programs) {
  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, QUAD, gl.STATIC_DRAW);
  // Every full-screen program has its corner at location 0.
  const quadVao = gl.createVertexArray();
  gl.bindVertexArray(quadVao);
  attribute(gl, 0, quad, 2, 0, 0);

  const starData = new Float32Array(MAX_STAR_RECORDS * STAR_FLOATS);
  const starBuffer = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, starBuffer);
  gl.bufferData(gl.ARRAY_BUFFER, starData.byteLength, gl.DYNAMIC_DRAW);
  const starVao = gl.createVertexArray();
  gl.bindVertexArray(starVao);
  const stars = programs.stars.program;
  attribute(gl, gl.getAttribLocation(stars, 'aStar'), starBuffer, 4, STAR_FLOATS * 4, 0);
  attribute(gl, gl.getAttribLocation(stars, 'aColor'), starBuffer, 3, STAR_FLOATS * 4, 16);
  gl.bindVertexArray(null);

  return {
    gl,
    quadVao, // also the fireflies', whose sprites read no attribute
    starData,
    starBuffer,
    starVao,
    ridgeTex: gl.createTexture(),
    ridgeFor: null, // the reference width the ridge texture holds
    // curve, nearest, spacing, shown
    rampTex: [gl.createTexture(), gl.createTexture(), gl.createTexture(), gl.createTexture()],
    rampUploaded: -1, // the ramp version the textures hold
  };
}

function nearestTexture(gl, texture) {
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
}

// The ridge texture for the reference width `w`, where it holds another.
export function buffersRidges(buffers, w) {
  if (w === buffers.ridgeFor) return;
  const gl = buffers.gl;
  const samples = ridgeSamples(w);
  nearestTexture(gl, buffers.ridgeTex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RG32F, samples.n, 1, 0, gl.RG, gl.FLOAT, samples.data);
  buffers.ridgeFor = w;
}

// The ramp's tables, once per new ramp state; none leaves the textures as they were, unused.
export function buffersRamp(buffers) {
  if (buffers.rampUploaded === rampState.version) return;
  buffers.rampUploaded = rampState.version;
  const tables = rampState.tables;
  if (!tables) return;
  const gl = buffers.gl;
  const widths = [256, RAMP_FINE, RAMP_FINE, 256];
  const data = [tables.curve, tables.nearest, tables.spacing, tables.shown];
  for (let i = 0; i < 4; i++) {
    nearestTexture(gl, buffers.rampTex[i]);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, widths[i], 1, 0, gl.RGBA, gl.FLOAT, data[i]);
  }
}
