// The WebGL2 renderer's set-up and frame over a recording stand-in context.
import test from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';
import assert from 'node:assert/strict';
import { useFakeRoot, FakeCanvas } from './fakes.mjs';
import { makeFakeGL, uniformSets } from './fake-gl.mjs';
import { makeGL } from '../../page/src/gl/renderer.js';
import { setRamp, rampState } from '../../page/src/ramp.js';
import { TAU } from '../../page/src/model.js';

function renderer(options = {}) {
  const root = useFakeRoot();
  const canvas = new FakeCanvas();
  const gl = makeFakeGL(options);
  canvas.gl = gl;
  const r = makeGL(canvas);
  gl.log.length = 0; // what a frame does, from here on
  return { root, canvas, gl, r };
}

const halving = () => ({ r: Array.from({ length: 256 }, (_, m) => 257 * (m >> 1)), g: Array.from({ length: 256 },
  (_, m) => 257 * m), b: Array.from({ length: 256 }, (_, m) => 257 * m) });
const rampUploads = (gl) => gl.calls('texImage2D').filter((c) => c[3] === gl.RGBA32F);
const ridgeUploads = (gl) => gl.calls('texImage2D').filter((c) => c[3] === gl.RG32F);

test('set-up asks for an opaque context that keeps nothing, and builds the three programs', () => {
  const root = useFakeRoot();
  const canvas = new FakeCanvas();
  canvas.gl = makeFakeGL();
  const r = makeGL(canvas);
  assert.deepEqual(Object.keys(r).sort(), ['draw', 'fence', 'fenceDone', 'gpu', 'gpuTime', 'lost', 'release']);
  assert.deepEqual(canvas.contextRequests, [['webgl2', { alpha: false, antialias: false, depth: false,
    stencil: false, premultipliedAlpha: true, preserveDrawingBuffer: false, powerPreference: 'low-power',
    failIfMajorPerformanceCaveat: true }]]);
  const sources = canvas.gl.calls('shaderSource').map((c) => c[2].split('\n')[0]);
  assert.deepEqual(sources, Array(6).fill('#version 300 es'), 'every source begins with its version');
  assert.equal(canvas.gl.calls('linkProgram').length, 3);
  assert.equal(r.lost(), false);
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
  // The ground program is the third: the sky and the stars were built, nothing after it.
  assert.equal(canvas.gl.calls('linkProgram').length, 2);
});

test('a frame: the sky, the stars, the ground, with blending only after the sky', () => {
  const { gl, r } = renderer();
  r.draw(1920, 1080, 36.2);
  const draws = gl.log.filter((e) => ['drawArrays', 'drawArraysInstanced', 'enable', 'disable'].includes(e[0]));
  assert.deepEqual(draws.map((e) => e[0]), ['disable', 'drawArrays', 'enable', 'drawArraysInstanced', 'drawArrays']);
  assert.deepEqual(gl.calls('drawArraysInstanced')[0].slice(1), [gl.TRIANGLE_STRIP, 0, 4, 389]);
  assert.deepEqual(gl.calls('blendFunc')[0].slice(1), [gl.ONE, gl.ONE_MINUS_SRC_ALPHA]);
  assert.deepEqual(gl.calls('viewport')[0].slice(1), [0, 0, 1920, 1080]);
  // Only the records in use reach the buffer.
  const sub = gl.calls('bufferSubData')[0];
  assert.deepEqual([sub[2], sub[4], sub[5]], [0, 0, 389 * 7]);
  assert.deepEqual(uniformSets(gl, 'uRes'), [[1920, 1080], [1920, 1080], [1920, 1080]]);
  assert.deepEqual(uniformSets(gl, 'uMoonDisc')[0].map((v) => +v.toFixed(4)),
    [+(1920 * (0.1 + 0.8 * (36.2 / 7200))).toFixed(4), +(710.64 - 453.6 * Math.sin(Math.PI * 36.2 / 7200)).toFixed(4), 15]);
  // Cycle 0's shooting star is mid-crossing at 36.2 s.
  assert.ok(uniformSets(gl, 'uShootFade')[0][0] > 0.9);
  assert.equal(uniformSets(gl, 'uShoot').length, 1);
  assert.equal(gl.log.at(-1)[0], 'bindVertexArray');
  assert.equal(gl.log.at(-1)[1], null, 'no vertex array left bound');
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
  assert.equal(gl.calls('drawArrays').length, 1);
  assert.equal(gl.calls('drawArraysInstanced').length, 0);
  assert.equal(gl.calls('enable').length, 0, 'blending stays off');
});

test('the aurora\'s phases are handed over reduced, also a million seconds into the night', () => {
  const { gl, r } = renderer();
  r.draw(1920, 1080, 1e6);
  const [phases] = uniformSets(gl, 'uRibbon')[0];
  assert.equal(phases.length, 8);
  for (const v of phases) assert.ok(v >= 0 && v < TAU + 1e-6, String(v));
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

test('ramps: uploaded on the next frame, once however many came, and none turns the compensation off', () => {
  const { gl, r } = renderer();
  setRamp(null);
  r.draw(1920, 1080, 0);
  assert.deepEqual(rampUploads(gl), [], 'no tables, no upload');
  assert.deepEqual(uniformSets(gl, 'uRampOn'), [[0]]);

  gl.log.length = 0;
  setRamp({ r: halving().g, g: halving().g, b: halving().r }); // compensation on: blue halved
  setRamp(halving()); // the one that counts
  const tables = rampState.tables;
  r.draw(1920, 1080, 1);
  const uploads = rampUploads(gl);
  assert.deepEqual(uploads.map((c) => c[4]), [256, 2048, 2048, 256], 'curve, nearest, spacing, shown, once');
  assert.deepEqual(uploads.map((c) => c[9]), [tables.curve, tables.nearest, tables.spacing, tables.shown]);
  assert.deepEqual(uniformSets(gl, 'uRampOn'), [[1]]);
  assert.deepEqual(['uCurve', 'uNearest', 'uSpacing', 'uShown'].map((name) => uniformSets(gl, name)),
    [[[1]], [[2]], [[3]], [[4]]]);
  assert.deepEqual(Array.from(uniformSets(gl, 'uRampLow')[0][0]), [0, 0, 0]);
  assert.equal(uniformSets(gl, 'uRampBlack')[0][0], tables.black, 'black\'s codes');
  const units = gl.calls('activeTexture').map((c) => c[1] - gl.TEXTURE0);
  assert.deepEqual(units.slice(0, 5), [1, 2, 3, 4, 0], 'the ramp on units 1 to 4, then unit 0 active again');

  gl.log.length = 0;
  r.draw(1920, 1080, 2);
  assert.deepEqual(rampUploads(gl), [], 'nothing new, nothing uploaded');
  assert.deepEqual(uniformSets(gl, 'uRampOn'), [[1]]);

  gl.log.length = 0;
  setRamp(null);
  r.draw(1920, 1080, 3);
  assert.deepEqual(rampUploads(gl), []);
  assert.deepEqual(uniformSets(gl, 'uRampOn'), [[0]]);
});

test('the drawing buffer stays the browser\'s own: no half-float storage is asked for, at any size', () => {
  // Chromium grants RGBA16F storage only to a context with alpha, which the night does not ask for.
  const { gl, r } = renderer();
  r.draw(1920, 1080, 0);
  r.draw(1280, 720, 1);
  assert.deepEqual(gl.calls('drawingBufferStorage'), []);
  assert.equal(gl.getError(), gl.NO_ERROR, 'no error left behind');
  assert.equal(gl.calls('drawArraysInstanced').length, 2, 'and the frames are drawn');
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
