// The renderer's shaders evaluated on known inputs in Chromium's WebGL2, each drawn into a float
// framebuffer and read back raw: the sky's functions (the sky's own source with its main renamed,
// and a small main of the test's that writes one case a pixel), and the star and firefly sprites
// and the ground pass whole, with uniforms of the test's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium } from './helpers.mjs';
import { GL_VERTEX, GL_SKY_DIRECT_RAMP, GL_STAR_VERTEX, GL_STAR, GL_GROUND, GL_FLY_VERTEX, GL_FLY } from '../../page/src/gl/shaders.js';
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
const HARNESS = GL_SKY_DIRECT_RAMP.replace('void main() {', 'void skyMain() {') + `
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
    outColor = vec4(dithered(vec3(c.x), vec3(c.z), vec3(c.w)).x * 255.0, 0.0, 0.0, 0.0);
  }
}
`;

// Draws one program into a float framebuffer of width x height with blending off, over
// transparent black, and reads the raw output: the whole framebuffer, or only `points` (x from
// the left, y from the top), as [r, g, b, a] each. `uniforms` are [setter, name, values];
// `textures` [name, unit, internal format, format, width, data] (one row each, NEAREST);
// `constants` fixed values of vertex attributes (all but aCorner, which is the full quad);
// `sprites`, where given, draws that many points instead of the full quad.
function shade({ vs, fs, width, height, uniforms = [], textures = [], constants = {}, points = null, sprites = 0 }) {
  return page.evaluate(({ vs, fs, width, height, uniforms, textures, constants, points, sprites }) => {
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
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA32F, width, height);
    const fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
    for (const [name, unit, internal, format, w, data] of textures) {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl[internal], w, 1, 0, gl[format], gl.FLOAT, new Float32Array(data));
      gl.uniform1i(gl.getUniformLocation(prog, name), unit);
    }
    gl.activeTexture(gl.TEXTURE0);
    for (const [setter, name, values] of uniforms) {
      const loc = gl.getUniformLocation(prog, name);
      if (setter.endsWith('v')) gl[setter](loc, /iv$/.test(setter) ? new Int32Array(values) : new Float32Array(values));
      else gl[setter](loc, ...values);
    }
    for (const [name, values] of Object.entries(constants)) {
      gl.vertexAttrib4fv(gl.getAttribLocation(prog, name), [...values, 0, 0, 0, 1].slice(0, 4));
    }
    gl.viewport(0, 0, width, height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (sprites) {
      gl.drawArrays(gl.POINTS, 0, sprites);
    } else {
      const quad = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, quad);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      const loc = gl.getAttribLocation(prog, 'aCorner');
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    if (!points) {
      const out = new Float32Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.FLOAT, out);
      return Array.from(out);
    }
    const one = new Float32Array(4);
    return points.map(([x, y]) => {
      gl.readPixels(x, height - 1 - y, 1, 1, gl.RGBA, gl.FLOAT, one);
      return Array.from(one);
    });
  }, { vs, fs, width, height, uniforms, textures, constants, points, sprites });
}

// Runs the sky harness over `cases` (vec4 each) in `mode`; `tables` are ramp tables to bind.
function run(mode, cases, tables = null) {
  const flat = new Array(32 * 4).fill(0);
  cases.forEach((c, i) => flat.splice(4 * i, 4, ...c));
  const uniforms = [['uniform4fv', 'uCase', flat], ['uniform1i', 'uMode', [mode]]];
  const textures = [];
  if (tables) {
    [['uCurve', tables.curve, 256], ['uNearest', tables.nearest, 2048], ['uSpacing', tables.spacing, 2048],
      ['uShown', tables.shown, 256]]
      .forEach(([name, data, w], n) => textures.push([name, n + 1, 'RGBA32F', 'RGBA', w, [...data]]));
    uniforms.push(['uniform3fv', 'uRampLow', [...tables.low]]);
  }
  return shade({ vs: GL_VERTEX, fs: HARNESS, width: mode === 0 ? cases.length * 2 : cases.length, height: 1,
    uniforms, textures });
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

// Raw outputs (premultiplied colour and opacity) against the values wanted, within 2e-5 or the
// share `relative` of the value.
function sameOutput(got, want, what, relative = 0) {
  want.forEach((v, n) => assert.ok(Math.abs(got[n] - v) <= Math.max(2e-5, relative * Math.abs(v)),
    `${what}: [${got.map((g) => g.toFixed(6))}] for ` +
    `[${want.map((g) => g.toFixed(6))}]`));
}

const WARM = [1, 235 / 255, 200 / 255];

test('a star sprite on black: its light at the centre and around it, above and below the pixel-size threshold', async () => {
  // A Gaussian with the light of a disc of radius r, its peak lowered below 0.7 device pixels,
  // and a glow three times as wide at 3 per cent; the colour premultiplied by the opacity.
  const light = (r, opacity, d2) => {
    const s2 = Math.max(r, 0.7) ** 2;
    const core = Math.exp(-d2 / s2) * Math.min(1, (r * r) / s2);
    const a = opacity * Math.min(1, core + 0.03 * Math.exp(-d2 / (9 * s2)));
    return [...WARM.map((c) => c * a), a];
  };
  // The star at the centre of pixel (16, 16) of a 32 x 32 canvas; pixels to its right and below
  // it at 0 to 5, and one diagonal. The sprite reads each pixel's offset from its own place, so
  // the light is the same off the centre as on it; past its square, nothing.
  const offsets = [[0, 0], [1, 0], [2, 0], [3, 0], [5, 0], [0, 3], [2, 2]];
  for (const [r, opacity, centre] of [[2, 0.6, 0.6], [0.7, 0.45, 0.45], [0.5, 0.8, 0.8 * (0.25 / 0.49 + 0.03)]]) {
    const size = Math.max(r, 0.7) * 6 + 1;
    const outside = Math.ceil(size) + 1;
    const out = await shade({ vs: GL_STAR_VERTEX, fs: GL_STAR, width: 32, height: 32, sprites: 1,
      uniforms: [['uniform2f', 'uRes', [32, 32]], ['uniform1f', 'uMargin', [0]]],
      constants: { aStar: [16.5, 16.5, r, opacity], aColor: WARM },
      points: [...offsets.map(([dx, dy]) => [16 + dx, 16 + dy]), [16 + outside, 16]] });
    sameOutput(out[0], [...WARM.map((c) => c * centre), centre], `radius ${r}, centre`);
    offsets.forEach(([dx, dy], i) => sameOutput(out[i], light(r, opacity, dx * dx + dy * dy), `radius ${r}, ${dx},${dy} out`, 1e-4));
    sameOutput(out[offsets.length], [0, 0, 0, 0], `radius ${r}, ${outside} out, past the sprite`);
  }
});

test('the ground pass: the crescent lit and bitten, the shooting star along its streak', async () => {
  const smoothstep = (a, b, x) => {
    const c = Math.min(1, Math.max(0, (x - a) / (b - a)));
    return c * c * (3 - 2 * c);
  };
  const premultiplied = (rgb, a) => [...rgb.map((c) => (c / 255) * a), a];
  const over = (top, under) => top.map((c, n) => c + under[n] * (1 - top[3]));
  const NONE = [0, 0, 0, 0];
  for (const k of [1, 2]) {
    const soft = (d) => 1 - smoothstep(-Math.max(1, 0.6 * k), Math.max(1, 0.6 * k), d * k);
    // Places in reference pixels at the centre of device pixel (i, j); offsets in whole reference
    // pixels keep to pixel centres.
    const at = (i, j) => [(i + 0.5) / k, (j + 0.5) / k];
    const pixel = ([x, y]) => [Math.round(x * k - 0.5), Math.round(y * k - 0.5)];
    const plus = ([x, y], dx, dy) => [x + dx, y + dy];
    const width = 64 * k;
    const height = 1080 * k;

    const moon = at(32 * k, 300 * k);
    const tail = at(4 * k, 100 * k);
    const head = at(44 * k, 130 * k);
    const middle = [(tail[0] + head[0]) / 2, (tail[1] + head[1]) / 2];
    const fade = 0.8;
    // Ridges far below the screen: they cover nothing.
    const ridges = new Array(2 * 16).fill(5000);

    const moonColour = [242, 235, 216];
    const streak = (u) => new Array(4).fill(soft(-0.8) * 0.85 * fade * u);
    const cases = [
      ['the crescent\'s lit side', plus(moon, -10, 4), premultiplied(moonColour, 230 / 255)],
      ['the crescent\'s rim, half covered', plus(moon, -15, 0), premultiplied(moonColour, 0.5 * 230 / 255)],
      ['the bite, dark', plus(moon, 6, -3), NONE],
      ['the shooting star\'s head', head, streak(1)],
      ['halfway along the streak', middle, streak(0.5)],
      ['the shooting star\'s tail', tail, NONE],
      ['the sky between them', at(20 * k, 200 * k), NONE],
    ];
    const out = await shade({ vs: GL_VERTEX, fs: GL_GROUND, width, height,
      uniforms: [['uniform2f', 'uRes', [width, height]], ['uniform1f', 'uK', [k]],
        ['uniform3f', 'uMoonDisc', [...moon, 15]], ['uniform4fv', 'uDash', new Array(24).fill(0)],
        ['uniform4f', 'uShoot', [...tail, ...head]], ['uniform1f', 'uShootFade', [fade]]],
      textures: [['uRidges', 0, 'RG32F', 'RG', 16, ridges]],
      points: cases.map(([, place]) => pixel(place)) });
    cases.forEach(([what, , want], i) => sameOutput(out[i], want, `k ${k}: ${what}`));
    // The streak's centre line at the head: about 0.826 at k = 1, where the thin streak never
    // reaches full coverage, and exactly 0.85 at k = 2 (here times the fade).
    const headValue = out[cases.findIndex(([what]) => what === 'the shooting star\'s head')][3] / fade;
    assert.ok(Math.abs(headValue - (k === 1 ? 0.826 : 0.85)) < 0.001, `k ${k}: the head at ${headValue}`);
  }
});

test('firefly sprites by their pulse: a warm core over a wide glow, nothing past 7 reference pixels or below the pulse bound', async () => {
  const smoothstep = (a, b, x) => {
    const c = Math.min(1, Math.max(0, (x - a) / (b - a)));
    return c * c * (3 - 2 * c);
  };
  const premultiplied = (rgb, a) => [...rgb.map((c) => (c / 255) * a), a];
  const over = (top, under) => top.map((c, n) => c + under[n] * (1 - top[3]));
  const firefly = (pulse, r) => over(premultiplied([255, 227, 160], Math.exp(-(r * r) / 2.25) * 0.85 * pulse),
    premultiplied([255, 210, 122], (1 - smoothstep(0, 7, r)) * 0.16 * pulse));
  const NONE = [0, 0, 0, 0];
  for (const k of [1, 2]) {
    const at = (i, j) => [(i + 0.5) / k, (j + 0.5) / k];
    const pixel = ([x, y]) => [Math.round(x * k - 0.5), Math.round(y * k - 0.5)];
    const plus = ([x, y], dx, dy) => [x + dx, y + dy];
    const width = 80 * k;
    const height = 48 * k;
    // Fireflies at a known pulse, just above the visibility bound and just under it, far enough
    // apart that their sprites never meet; the rest dark.
    const flies = [[at(12 * k, 20 * k), 0.5], [at(40 * k, 20 * k), 0.021], [at(68 * k, 20 * k), 0.019]];
    const fly = [];
    for (let i = 0; i < 16; i++) fly.push(40, 40, 0, 0);
    flies.forEach(([[x, y], pulse], i) => fly.splice(4 * i, 3, x, y, pulse));
    const cases = [
      ['pulse 0.5, centre', flies[0][0], firefly(0.5, 0)],
      ['pulse 0.5, 3 out', plus(flies[0][0], 3, 0), firefly(0.5, 3)],
      ['pulse 0.5, 2 up and 4 across', plus(flies[0][0], 4, -2), firefly(0.5, Math.hypot(4, 2))],
      ['pulse 0.5, 6 out', plus(flies[0][0], 0, 6), firefly(0.5, 6)],
      ['pulse 0.5, 7 out: nothing', plus(flies[0][0], 7, 0), NONE],
      ['pulse 0.021', flies[1][0], firefly(0.021, 0)],
      ['pulse 0.019, not drawn', flies[2][0], NONE],
      ['between them', at(26 * k, 20 * k), NONE],
    ];
    const out = await shade({ vs: GL_FLY_VERTEX, fs: GL_FLY, width, height, sprites: 16,
      uniforms: [['uniform2f', 'uRes', [width, height]], ['uniform1f', 'uK', [k]], ['uniform1f', 'uMargin', [0]],
        ['uniform4fv', 'uFly', fly]],
      points: cases.map(([, place]) => pixel(place)) });
    cases.forEach(([what, , want], i) => sameOutput(out[i], want, `k ${k}: ${what}`));
  }
});
