// The WebGL2 renderer's set-up and frame over a recording stand-in context.
import test from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';
import assert from 'node:assert/strict';
import { useFakeRoot, FakeCanvas } from './fakes.mjs';
import { makeFakeGL, uniformSets, drawsOf } from './fake-gl.mjs';
import { makeGL } from '../../page/src/gl/renderer.js';
import { setRamp, rampState } from '../../page/src/ramp.js';
import { TAU, moonAt } from '../../page/src/model.js';
import * as SHADERS from '../../page/src/gl/shaders.js';

function renderer(options = {}) {
  const root = useFakeRoot();
  const canvas = new FakeCanvas();
  const gl = makeFakeGL(options);
  canvas.gl = gl;
  const r = makeGL(canvas);
  gl.log.length = 0; // what a frame does, from here on
  return { root, canvas, gl, r };
}

// The programs by their fragment shaders.
const NAMES = new Map([['GL_SKY', 'sky'], ['GL_SKY_RAMP', 'sky through a ramp'], ['GL_SKY_DIRECT', 'sky working out its aurora'],
  ['GL_SKY_DIRECT_RAMP', 'sky working out its aurora, through a ramp'], ['GL_LIGHT', 'slow light'], ['GL_STAR', 'stars'],
  ['GL_GROUND', 'ground'], ['GL_FLY', 'fireflies']].map(([name, what]) => [SHADERS[name], what]));
const draws = (gl) => drawsOf(gl, NAMES);
const linked = (gl) => gl.calls('linkProgram').map((c) => NAMES.get(c[1].shaders.find((sh) => sh.type === gl.FRAGMENT_SHADER).source));

const halving = () => ({ r: Array.from({ length: 256 }, (_, m) => 257 * (m >> 1)), g: Array.from({ length: 256 },
  (_, m) => 257 * m), b: Array.from({ length: 256 }, (_, m) => 257 * m) });
const rampUploads = (gl) => gl.calls('texImage2D').filter((c) => c[3] === gl.RGBA32F);
const ridgeUploads = (gl) => gl.calls('texImage2D').filter((c) => c[3] === gl.RG32F);

test('set-up asks for an opaque context that keeps nothing, and builds its programs, with the slow light where a float texture can be drawn into', () => {
  const root = useFakeRoot();
  const canvas = new FakeCanvas();
  canvas.gl = makeFakeGL();
  const r = makeGL(canvas);
  assert.deepEqual(Object.keys(r).sort(), ['draw', 'fence', 'fenceDone', 'gpu', 'gpuTime', 'lost', 'release']);
  assert.deepEqual(canvas.contextRequests, [['webgl2', { alpha: false, antialias: false, depth: false,
    stencil: false, premultipliedAlpha: true, preserveDrawingBuffer: false, powerPreference: 'low-power',
    failIfMajorPerformanceCaveat: true }]]);
  const sources = canvas.gl.calls('shaderSource').map((c) => c[2].split('\n')[0]);
  assert.deepEqual(sources, Array(12).fill('#version 300 es'), 'every source begins with its version');
  assert.deepEqual(linked(canvas.gl), ['sky', 'sky through a ramp', 'stars', 'ground', 'fireflies', 'slow light']);
  assert.equal(r.lost(), false);

  // No EXT_color_buffer_float: the sky works out its aurora itself, and there is no slow light.
  const plain = new FakeCanvas();
  plain.gl = makeFakeGL({ floatBuffer: false });
  assert.ok(makeGL(plain));
  assert.deepEqual(linked(plain.gl), ['sky working out its aurora', 'sky working out its aurora, through a ramp', 'stars',
    'ground', 'fireflies']);
  assert.deepEqual(plain.gl.calls('createFramebuffer'), []);
  assert.deepEqual(root.warnings, []);

  const none = new FakeCanvas();
  assert.equal(makeGL(none), null, 'no WebGL2');
  const throwing = new FakeCanvas();
  throwing.getContext = () => { throw new Error('blocked'); };
  assert.equal(makeGL(throwing), null);
  assert.deepEqual(root.warnings, [], 'neither says a word');
});

test('a shader that does not compile: the console warning with the log and the numbered source, and null', () => {
  const root = useFakeRoot();
  const canvas = new FakeCanvas();
  canvas.gl = makeFakeGL({ failCompile: (source) => source.includes('uShootFade') });
  assert.equal(makeGL(canvas), null);
  assert.equal(root.warnings.length, 1);
  const [text, error] = root.warnings[0];
  assert.equal(text, 'Orvessa Night: WebGL2 shaders failed');
  assert.match(error.message, /^fragment shader: ERROR: 0:3: 'oops' : syntax error\n/);
  assert.match(error.message, /\n {2}1: #version 300 es\n/);
  assert.match(error.message, /\n\s*\d+: uniform float uShootFade;/);
  // The ground program is the fourth: those before it were built, nothing after it.
  assert.deepEqual(linked(canvas.gl), ['sky', 'sky through a ramp', 'stars']);
});

// Whether two scissor rectangles (x, y, width, height) share a pixel.
const overlaps = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];

test('a frame: the slow light, the sky over its lit rows with the rest cleared, the stars, the ground over its regions, the fireflies', () => {
  const { gl, r } = renderer();
  r.draw(1920, 1080, 36.2);
  const all = draws(gl);
  const passes = all.map((d) => d.what).filter((what, i, a) => what !== a[i - 1]);
  assert.deepEqual(passes, ['slow light', 'clear', 'sky', 'clear', 'sky', 'stars', 'ground', 'fireflies']);

  // The first frame shades the slow light's texture whole: its 396 sky rows and 101 lake rows.
  const [light] = all;
  assert.deepEqual([light.target, light.blend, light.scissor, light.mask, light.viewport],
    ['light', false, null, [true, true, true, true], [0, 0, 1920, 497]]);
  assert.deepEqual(uniformSets(gl, 'uLightRows').map((v) => Array.from(v[0])), [[137, 396, 979], [137, 396, 979]]);

  // The sky over the rows light can reach (136 to 929 and 978 down, a row to spare), blending
  // off; the rows above and between are cleared to black.
  const sky = all.filter((d) => d.what === 'sky' || d.what === 'clear');
  assert.deepEqual(sky.map((d) => [d.what, d.target, d.blend, d.scissor]), [
    ['clear', 'canvas', false, [0, 944, 1920, 136]],
    ['sky', 'canvas', false, [0, 150, 1920, 794]],
    ['clear', 'canvas', false, [0, 102, 1920, 48]],
    ['sky', 'canvas', false, [0, 0, 1920, 102]],
  ]);
  assert.deepEqual(gl.calls('clearColor')[0].slice(1), [0, 0, 0, 1]);

  // Stars and fireflies as point sprites, over a viewport 64 pixels past every edge.
  const sprites = all.filter((d) => d.what === 'stars' || d.what === 'fireflies');
  assert.deepEqual(sprites.map((d) => [d.what, d.mode, d.count, d.blend, d.scissor, d.viewport]), [
    ['stars', gl.POINTS, 389, true, null, [-64, -64, 2048, 1208]],
    ['fireflies', gl.POINTS, 16, true, null, [-64, -64, 2048, 1208]],
  ]);
  assert.deepEqual(uniformSets(gl, 'uMargin'), [[64], [64]]);
  // Only the records in use reach the buffer.
  const sub = gl.calls('bufferSubData')[0];
  assert.deepEqual([sub[2], sub[4], sub[5]], [0, 0, 389 * 7]);

  // The ground, blended, once over each of its regions, which do not overlap; the ridges' band
  // whole among them.
  const ground = all.filter((d) => d.what === 'ground');
  assert.ok(ground.length >= 1 && ground.every((d) => d.blend && d.scissor && d.mode === gl.TRIANGLE_STRIP));
  const rects = ground.map((d) => d.scissor);
  rects.forEach((a, i) => rects.slice(i + 1).forEach((b) => assert.ok(!overlaps(a, b), `${a} and ${b} overlap`)));
  assert.ok(rects.some((q) => q[0] === 0 && q[2] === 1920 && q[1] <= 1080 - 757 && q[1] + q[3] >= 1080 - 633),
    `the ridges' band in ${JSON.stringify(rects)}`);
  assert.deepEqual(gl.calls('blendFunc')[0].slice(1), [gl.ONE, gl.ONE_MINUS_SRC_ALPHA]);
  assert.deepEqual(uniformSets(gl, 'uRes').slice(-4), [[1920, 1080], [1920, 1080], [1920, 1080], [1920, 1080]]);
  const moon = moonAt(1920, 36.2);
  assert.deepEqual(uniformSets(gl, 'uMoonDisc')[0].map((v) => +v.toFixed(4)), [+moon.x.toFixed(4), +moon.y.toFixed(4), 15]);
  // Cycle 0's shooting star is mid-crossing at 36.2 s.
  assert.ok(uniformSets(gl, 'uShootFade')[0][0] > 0.9);
  assert.equal(uniformSets(gl, 'uShoot').length, 1);
  assert.deepEqual(gl.log.at(-1), ['bindVertexArray', null], 'no vertex array left bound');
  assert.equal(all.at(-1).viewport.join(), '-64,-64,2048,1208');
  assert.deepEqual(gl.calls('viewport').at(-1).slice(1), [0, 0, 1920, 1080], 'the viewport given back');
  assert.equal(gl.calls('disable').at(-1)[1], gl.SCISSOR_TEST, 'no scissor left on');
});

test('no shooting star: its fade is 0 and its place is left as it was', () => {
  const { gl, r } = renderer();
  r.draw(1920, 1080, 100);
  assert.deepEqual(uniformSets(gl, 'uShootFade'), [[0]]);
  assert.deepEqual(uniformSets(gl, 'uShoot'), []);
  assert.equal(uniformSets(gl, 'uFly')[0][0].length, 64);
  assert.equal(uniformSets(gl, 'uDash')[0][0].length, 24);
});

test('the sky alone when the page asks for it', () => {
  const { root, gl, r } = renderer();
  root.orvessaNightSkyOnly = true;
  r.draw(1920, 1080, 100);
  assert.deepEqual([...new Set(draws(gl).map((d) => d.what))], ['slow light', 'clear', 'sky']);
  assert.equal(draws(gl).filter((d) => d.blend).length, 0, 'blending stays off');
});

test('the aurora\'s phases are handed over reduced, also a million seconds into the night, with the slow light or without', () => {
  for (const floatBuffer of [true, false]) {
    const { gl, r } = renderer({ floatBuffer });
    r.draw(1920, 1080, 1e6);
    const sets = uniformSets(gl, 'uRibbon');
    assert.equal(sets.length, 1, `floatBuffer ${floatBuffer}: set once, on the program that shades the aurora`);
    assert.equal(sets[0][0].length, 8);
    for (const v of sets[0][0]) assert.ok(v >= 0 && v < TAU + 1e-6, String(v));
  }
});

test('the ridge texture follows the reference width only', () => {
  const { gl, r } = renderer();
  r.draw(1920, 1080, 0);
  const [first] = ridgeUploads(gl);
  assert.deepEqual(first.slice(1, 9), [gl.TEXTURE_2D, 0, gl.RG32F, 246, 1, 0, gl.RG, gl.FLOAT]);
  assert.equal(first[9].length, 2 * 246);
  r.draw(1920, 1080, 1);
  r.draw(3840, 2160, 2); // the same reference width
  assert.equal(ridgeUploads(gl).length, 1);
  r.draw(2560, 1080, 3);
  assert.equal(ridgeUploads(gl).length, 2);
  assert.equal(ridgeUploads(gl)[1][4], Math.ceil((2560 + 32) / 8) + 2);
});

test('ramps: uploaded on the next frame, once however many came, drawn with the sky\'s ramp program; none turns it off', () => {
  const { gl, r } = renderer();
  const skyPrograms = () => [...new Set(draws(gl).filter((d) => /^sky/.test(d.what)).map((d) => d.what))];
  setRamp(null);
  r.draw(1920, 1080, 0);
  assert.deepEqual(rampUploads(gl), [], 'no tables, no upload');
  assert.deepEqual(skyPrograms(), ['sky']);
  assert.deepEqual(gl.calls('clearColor').map((c) => c.slice(1)), [[0, 0, 0, 1]], 'unlit rows cleared to code 0');

  gl.log.length = 0;
  setRamp({ r: halving().g, g: halving().g, b: halving().r }); // compensation on: blue halved
  setRamp(halving()); // the one that counts
  const tables = rampState.tables;
  r.draw(1920, 1080, 1);
  const uploads = rampUploads(gl);
  assert.deepEqual(uploads.map((c) => c[4]), [256, 2048, 2048, 256], 'curve, nearest, spacing, shown, once');
  assert.deepEqual(uploads.map((c) => c[9]), [tables.curve, tables.nearest, tables.spacing, tables.shown]);
  assert.deepEqual(skyPrograms(), ['sky through a ramp']);
  assert.deepEqual(['uCurve', 'uNearest', 'uSpacing', 'uShown'].map((name) => uniformSets(gl, name)),
    [[[1]], [[2]], [[3]], [[4]]]);
  assert.deepEqual(Array.from(uniformSets(gl, 'uRampLow')[0][0]), [0, 0, 0]);
  assert.equal(uniformSets(gl, 'uRampBlack')[0][0], tables.black, 'black\'s codes');
  assert.deepEqual(gl.calls('clearColor').map((c) => c.slice(1)), [[...tables.black, 1]], 'unlit rows cleared to black\'s codes');
  const units = gl.calls('activeTexture').map((c) => c[1] - gl.TEXTURE0);
  assert.deepEqual(units.slice(0, 6), [5, 1, 2, 3, 4, 0], 'the slow light on unit 5, the ramp on 1 to 4, then unit 0 active again');

  gl.log.length = 0;
  r.draw(1920, 1080, 1.04);
  assert.deepEqual(rampUploads(gl), [], 'nothing new, nothing uploaded');
  assert.deepEqual(skyPrograms(), ['sky through a ramp']);

  gl.log.length = 0;
  setRamp(null);
  r.draw(1920, 1080, 1.08);
  assert.deepEqual(rampUploads(gl), []);
  assert.deepEqual(skyPrograms(), ['sky']);
});

test('the drawing buffer stays the browser\'s own: no half-float storage is asked for, at any size', () => {
  // Chromium grants RGBA16F storage only to a context with alpha, which the night does not ask for.
  const { gl, r } = renderer();
  r.draw(1920, 1080, 0);
  r.draw(1280, 720, 1);
  assert.deepEqual(gl.calls('drawingBufferStorage'), []);
  assert.equal(gl.getError(), gl.NO_ERROR, 'no error left behind');
  assert.equal(draws(gl).filter((d) => d.what === 'stars').length, 2, 'and the frames are drawn');
});

test('a software rasteriser by name gets no renderer: the context is released before anything is built', () => {
  const software = [
    'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)',
    'Google SwiftShader',
    'ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)',
    'ANGLE (Microsoft, WARP Direct3D11 vs_5_0 ps_5_0, D3D11)',
    'llvmpipe (LLVM 15.0.6, 256 bits)',
    'ANGLE (Mesa, Vulkan 1.3.255 (llvmpipe (LLVM 15.0.7, 256 bits) (0x10005)), lavapipe)',
    'Mesa softpipe',
    'Some Vendor Software Adapter',
  ];
  for (const name of software) {
    useFakeRoot();
    const canvas = new FakeCanvas();
    canvas.gl = makeFakeGL({ unmasked: name });
    const said = {};
    assert.equal(makeGL(canvas, said), null, name);
    assert.deepEqual(said, { reason: 'software rasteriser by name', gpu: name });
    assert.equal(canvas.gl.released, 1, `${name}: released`);
    assert.equal(canvas.gl.calls('createProgram').length, 0, `${name}: no program built`);
  }
  // Hardware names, a masked one, and a warp that is only part of a word keep WebGL2.
  const hardware = [
    ['ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)', 'ANGLE (Intel, Intel(R) UHD Graphics 620 Direct3D11 vs_5_0 ps_5_0, D3D11)'],
    ['ANGLE (AMD, Radeon Warpath 9000, D3D11)', 'ANGLE (AMD, Radeon Warpath 9000, D3D11)'],
    [null, 'WebKit WebGL'],
  ];
  for (const [unmasked, gpu] of hardware) {
    useFakeRoot();
    const canvas = new FakeCanvas();
    canvas.gl = makeFakeGL({ unmasked });
    const said = {};
    const r = makeGL(canvas, said);
    assert.ok(r, String(unmasked));
    assert.equal(r.gpu, gpu);
    assert.deepEqual(said, { gpu });
    assert.equal(canvas.gl.released, 0);
  }
});

test('forced, WebGL2 is taken whatever the browser and the name say; refused, the reason is told', () => {
  useFakeRoot();
  const canvas = new FakeCanvas();
  canvas.gl = makeFakeGL({ unmasked: 'Google SwiftShader' });
  const said = { forced: true };
  const r = makeGL(canvas, said);
  assert.ok(r, 'a software rasteriser when forced');
  assert.equal(canvas.contextRequests[0][1].failIfMajorPerformanceCaveat, undefined, 'the browser may not refuse');
  assert.equal(canvas.contextRequests[0][1].powerPreference, 'low-power');

  const refused = new FakeCanvas(); // no context to give: as the browser refusing a slow one
  const why = {};
  assert.equal(makeGL(refused, why), null);
  assert.deepEqual(why, { reason: 'refused by the browser' });

  const root = useFakeRoot();
  const broken = new FakeCanvas();
  broken.gl = makeFakeGL({ failCompile: (source) => source.includes('uShootFade') });
  const failed = {};
  assert.equal(makeGL(broken, failed), null);
  assert.equal(failed.reason, 'shaders failed');
  assert.equal(broken.gl.released, 1, 'a context given up is released');
  assert.equal(root.warnings.length, 1);
});

test('fences: one behind a frame, passed only when the GPU is done, deleted then', () => {
  let clock = 0;
  const { gl, r } = renderer({ latency: () => 50, now: () => clock });
  r.draw(1920, 1080, 0);
  const sync = r.fence();
  assert.equal(sync.kind, 'sync');
  clock = 49;
  assert.equal(r.fenceDone(sync), false);
  assert.equal(sync.deleted, false);
  clock = 50;
  assert.equal(r.fenceDone(sync), true);
  assert.equal(sync.deleted, true);
  assert.equal(gl.calls('clientWaitSync').length, 0, 'never waited on');
  assert.equal(renderer().r.fence(), null, 'no fences on this context');
});

test('the timer query, where it exists, measures each frame, read only once available and not across a disjoint', () => {
  let disjoint = false;
  const { gl, r } = renderer({ elapsed: () => 12.5, disjoint: () => disjoint });
  assert.equal(r.gpuTime(), -1, 'nothing measured yet');
  r.draw(1920, 1080, 0);
  const names = gl.log.map((e) => e[0]);
  assert.equal(names[0], 'createQuery');
  assert.equal(names[1], 'beginQuery');
  assert.equal(names.at(-1), 'endQuery', 'the whole frame inside the query');
  assert.equal(r.gpuTime(), 12.5);
  assert.equal(r.gpuTime(), -1, 'each result told once');
  assert.equal(gl.queries[0].deleted, true);
  disjoint = true;
  r.draw(1920, 1080, 1);
  assert.equal(r.gpuTime(), -1, 'a disjoint result is dropped');
  assert.equal(renderer().r.gpuTime(), -1, 'no extension, no times');
});

// The heap a frame leaves behind, in bytes: the median of five runs of 100 frames after a
// collection each, on a context that records nothing.
function bytesPerFrame(draw) {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  for (let i = 0; i < 2000; i++) draw(100 + i / 30); // past the warm-up of the compilers
  const runs = [];
  for (let run = 0; run < 5; run++) {
    gc();
    const before = process.memoryUsage().heapUsed;
    for (let i = 0; i < 100; i++) draw(200 + run * 10 + i / 30);
    runs.push((process.memoryUsage().heapUsed - before) / 100);
  }
  return runs.sort((p, q) => p - q)[2];
}

test('a frame makes no object per star, dash or firefly', () => {
  useFakeRoot();
  const canvas = new FakeCanvas();
  canvas.gl = makeFakeGL({ quiet: true });
  const r = makeGL(canvas);
  const bytes = bytesPerFrame((t) => r.draw(1920, 1080, t));
  // The smallest object for each of the 280 stars alone would leave 4.5 kilobytes a frame.
  assert.ok(bytes < 4000, `${bytes.toFixed(0)} bytes a frame`);
});
