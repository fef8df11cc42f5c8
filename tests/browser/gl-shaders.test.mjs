// Functions of the sky shader evaluated on known inputs in Chromium's WebGL2: the sky's own source
// with its main renamed, and a small main of the test's that writes one case a pixel into a float
// framebuffer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from './helpers.mjs';
import { GL_VERTEX, GL_SKY } from '../../page/src/gl/shaders.js';
import { rampTables } from '../../page/src/ramp.js';

let browser;
let page;

before(async () => {
  browser = await launchChromium({ viewport: { width: 320, height: 200 } });
  page = await browser.context.newPage();
});

after(async () => {
  await browser?.close();
});

// uMode 0: pcg3d of the case's first three components (two pixels: x hi, x lo, y hi, y lo; z hi,
// z lo), 1: throughRamp(x, k, u1, u2) in codes, 2: the triangular noise of the pixel (x, y), 3: the
// dither without a ramp, in codes.
const HARNESS = GL_SKY.replace('void main() {', 'void skyMain() {') + `
uniform vec4 uCase[32];
uniform int uMode;
void main() {
  int i = int(gl_FragCoord.x);
  vec4 c = uCase[uMode == 0 ? i / 2 : i];
  if (uMode == 0) {
    uvec3 h = pcg3d(uvec3(c.xyz));
    outColor = i % 2 == 0 ? vec4(h.x >> 16u, h.x & 65535u, h.y >> 16u, h.y & 65535u)
                          : vec4(h.z >> 16u, h.z & 65535u, 0.0, 0.0);
  } else if (uMode == 1) {
    outColor = vec4(throughRamp(c.x, int(c.y), c.z, c.w) * 255.0, 0.0, 0.0, 0.0);
  } else if (uMode == 2) {
    uvec2 p = uvec2(c.xy);
    outColor = vec4(uniform3(p, 0u) + uniform3(p, 1u) - 1.0, 0.0);
  } else {
    outColor = vec4(dithered(c.x, c.z, c.w) * 255.0, 0.0, 0.0, 0.0);
  }
}
`;

// Runs the harness over `cases` (vec4 each) in `mode`; `tables` are ramp tables to bind.
function run(mode, cases, tables = null) {
  const width = mode === 0 ? cases.length * 2 : cases.length;
  const plain = tables && { curve: [...tables.curve], nearest: [...tables.nearest], spacing: [...tables.spacing],
    shown: [...tables.shown], low: [...tables.low] };
  return page.evaluate(({ vs, fs, mode, cases, width, tables }) => {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2');
    if (!gl.getExtension('EXT_color_buffer_float')) throw new Error('no float framebuffer');
    const shader = (type, src) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, src);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    };
    const prog = gl.createProgram();
    gl.attachShader(prog, shader(gl.VERTEX_SHADER, vs));
    gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, fs));
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(prog));
    gl.useProgram(prog);
    const target = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, target);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA32F, width, 1);
    const fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
    if (tables) {
      [['uCurve', tables.curve, 256], ['uNearest', tables.nearest, 2048], ['uSpacing', tables.spacing, 2048],
        ['uShown', tables.shown, 256]]
        .forEach(([name, data, w], n) => {
          gl.activeTexture(gl.TEXTURE1 + n);
          const t = gl.createTexture();
          gl.bindTexture(gl.TEXTURE_2D, t);
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
          gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, w, 1, 0, gl.RGBA, gl.FLOAT, new Float32Array(data));
          gl.uniform1i(gl.getUniformLocation(prog, name), n + 1);
        });
      gl.uniform3fv(gl.getUniformLocation(prog, 'uRampLow'), tables.low);
      gl.activeTexture(gl.TEXTURE0);
    }
    const flat = new Float32Array(32 * 4);
    cases.forEach((c, i) => flat.set(c, 4 * i));
    gl.uniform4fv(gl.getUniformLocation(prog, 'uCase'), flat);
    gl.uniform1i(gl.getUniformLocation(prog, 'uMode'), mode);
    const quad = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, quad);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const loc = gl.getAttribLocation(prog, 'aCorner');
    gl.enableVertexAttribArray(loc);
    gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
    gl.viewport(0, 0, width, 1);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    const out = new Float32Array(width * 4);
    gl.readPixels(0, 0, width, 1, gl.RGBA, gl.FLOAT, out);
    return Array.from(out);
  }, { vs: GL_VERTEX, fs: HARNESS, mode, cases, width, tables: plain });
}

const halved = Array.from({ length: 256 }, (_, m) => 257 * Math.floor(m / 2));
const identity = Array.from({ length: 256 }, (_, m) => 257 * m);

test('pcg3d gives the published hashes, and pixel (0, 0) its noise', async () => {
  const out = await run(0, [[0, 0, 0, 0], [0, 0, 1, 0]]);
  const words = (o) => [out[o] * 65536 + out[o + 1], out[o + 2] * 65536 + out[o + 3], out[o + 4] * 65536 + out[o + 5]];
  assert.deepEqual(words(0), [2611992518, 2833812075, 1058359340]);
  assert.deepEqual(words(8), [2136848594, 1759552940, 990954100]);
  const noise = await run(2, [[0, 0, 0, 0]]);
  [0.105676, 0.069476, -0.522857].forEach((v, n) => assert.ok(Math.abs(noise[n] - v) < 1e-5, `${n}: ${noise[n]}`));
});

test('throughRamp through the halving ramp and through an identity channel', async () => {
  const tables = rampTables([halved, identity, identity]);
  // Noise n of the triangular dither as the pair (u1, u2) with u1 + u2 - 1 = n.
  const pair = (n) => [(n + 1) / 2, (n + 1) / 2];
  const cases = [
    [100, 0, ...pair(0), 100, 'halving, no noise'],
    [100, 0, ...pair(0.9), 102, 'halving, noise 0.9'],
    [100, 0, ...pair(-0.9), 98, 'halving, noise -0.9'],
    [255, 0, ...pair(0), 254, 'halving, white: the highest code that shows a new level'],
    [0, 0, 0.999, 0.999, 0, 'halving, black stays black, whatever the noise'],
    [0, 0, 0.001, 0.001, 0, 'halving, black with the lowest noise'],
    [100.3, 1, ...pair(0), 100, 'identity rounds'],
    [100.3, 1, ...pair(0.4), 101, 'identity, x + noise rounded'],
    [100.3, 1, ...pair(-0.9), 99, 'identity, noise down'],
    [0, 1, 0.999, 0.999, 0, 'identity, black'],
    [0.2, 1, 0.75, 0.5, 0, 'identity near black: the noise narrows, 0.2 + 0.25 rounds down'],
    [0.2, 1, 0.95, 0.5, 1, 'identity near black: 0.2 + 0.45 rounds up'],
  ];
  const out = await run(1, cases.map((c) => c.slice(0, 4)), tables);
  cases.forEach((c, i) => assert.ok(Math.abs(out[4 * i] - c[4]) < 1e-3, `${c[5]}: ${out[4 * i]} for ${c[4]}`));
});

test('without a ramp: black is written as exactly 0, and the mean of the dither is the value', async () => {
  // For each value, its output over a grid of noise pairs averages to the value itself.
  const grid = [];
  for (let a = 0; a < 8; a++) for (let b = 0; b < 4; b++) grid.push([(a + 0.5) / 8, (b + 0.5) / 4]);
  for (const v of [0, 0.05, 0.3, 0.5, 0.9, 1, 1.7, 10.46]) {
    const out = await run(3, grid.map(([u1, u2]) => [v, 0, u1, u2]));
    const codes = grid.map((_, i) => Math.round(out[4 * i]));
    if (v === 0) assert.deepEqual([...new Set(codes)], [0], 'black');
    const mean = codes.reduce((s, c) => s + c, 0) / codes.length;
    assert.ok(Math.abs(mean - v) <= 1 / 16, `value ${v}: mean ${mean}`);
    assert.ok(Math.min(...codes) >= Math.floor(v - 1) && Math.max(...codes) <= Math.ceil(v + 1), `value ${v}: ${codes}`);
  }
});
