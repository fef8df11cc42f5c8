// The slow light over a recording stand-in context: its texture shaded whole, then a slice a
// frame into each slice's older moment, the sky shown at one moment across all slices, and the
// fall-back where no half-float texture can be drawn into.
import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, FakeCanvas } from './fakes.mjs';
import { makeFakeGL, uniformSets, drawsOf } from './fake-gl.mjs';
import { makeGL } from '../../page/src/gl/renderer.js';
import { LIGHT_SLICES } from '../../page/src/gl/light.js';
import * as SHADERS from '../../page/src/gl/shaders.js';

const NAMES = new Map([[SHADERS.GL_LIGHT, 'light'], [SHADERS.GL_SKY, 'sky'], [SHADERS.GL_SKY_DIRECT, 'sky direct']]);

function renderer(options = {}) {
  useFakeRoot();
  const canvas = new FakeCanvas();
  const gl = makeFakeGL(options);
  canvas.gl = gl;
  const r = makeGL(canvas);
  gl.log.length = 0;
  const frame = (pw, ph, t) => {
    gl.log.push(['frame', t]);
    r.draw(pw, ph, t);
  };
  return { gl, r, frame };
}

const lightDraws = (gl) => drawsOf(gl, NAMES).filter((d) => d.what === 'light');

// Follows which moment each half of each slice of the texture holds, from the light's draws:
// a draw without a scissor writes all of it (both halves), one with a scissor one slice's half
// that the colour mask lets through. Checks each such draw writes the slice's older half.
function moments(gl, sliceRows, height, width) {
  const held = Array.from({ length: LIGHT_SLICES }, () => [NaN, NaN]);
  const order = [];
  for (const d of lightDraws(gl)) {
    if (d.scissor === null) {
      assert.deepEqual(d.mask, [true, true, true, true], 'a whole refresh writes both moments');
      for (const h of held) h.fill(d.t);
      order.push('whole');
      continue;
    }
    const s = d.scissor[1] / sliceRows;
    assert.ok(Number.isInteger(s) && s < LIGHT_SLICES, `a slice's rows: ${d.scissor}`);
    assert.deepEqual(d.scissor, [0, s * sliceRows, width, Math.min(height, (s + 1) * sliceRows) - s * sliceRows]);
    const half = d.mask.join() === 'true,true,false,false' ? 0 : d.mask.join() === 'false,false,true,true' ? 1 : -1;
    assert.notEqual(half, -1, `one moment's pair at a time: ${d.mask}`);
    assert.ok(held[s][half] <= held[s][1 - half], `slice ${s} at ${d.t}: the older moment is overwritten`);
    held[s][half] = d.t;
    order.push(s);
  }
  return { held, order };
}

// The moment the sky shows in each slice: its two moments blended by the slice's share.
function shown(gl, held) {
  const mix = uniformSets(gl, 'uSliceMix').at(-1)[0];
  assert.equal(mix.length, LIGHT_SLICES);
  return held.map(([a, b], s) => a + mix[s] * (b - a));
}

test('the slow light: whole on the first frame, then a slice a frame in turn, and every slice shown at the moment of the frame seven back', () => {
  const { gl, frame } = renderer();
  const times = [];
  for (let n = 0; n < 3 * LIGHT_SLICES + 5; n++) {
    const t = 500 + n / 30;
    times.push(t);
    frame(1920, 1080, t);
    const { held, order } = moments(gl, 63, 497, 1920);
    assert.deepEqual(order, ['whole', ...Array.from({ length: n }, (_, i) => i % LIGHT_SLICES)], 'slice by slice in turn');
    // The newest moment every slice has reached: the first frame's, until each has been refreshed.
    const want = times[Math.max(0, n - (LIGHT_SLICES - 1))];
    shown(gl, held).forEach((m, s) => assert.ok(Math.abs(m - want) < 1e-5, `frame ${n} slice ${s}: ${m} for ${want}`));
  }
  const made = gl.calls('texImage2D').filter((c) => c[3] === gl.RGBA16F);
  assert.deepEqual(made.map((c) => [c[4], c[5]]), [[1920, 497]], 'the texture made for the size once, on the first frame');
});

test('the slow light: shaded whole again after a gap, backwards in time and at a new size, not after a short stall', () => {
  const { gl, frame } = renderer();
  frame(1920, 1080, 100);
  frame(1920, 1080, 100.04);
  frame(1920, 1080, 100.44); // a stall under half a second: still a slice
  frame(1920, 1080, 101); // more: whole
  frame(1920, 1080, 90); // backwards: whole
  frame(1920, 1080, 90.04);
  gl.log.length = 0;
  frame(1280, 720, 90.08);
  assert.deepEqual(lightDraws(gl).map((d) => [d.scissor, d.viewport]), [[null, [0, 0, 1280, 331]]]);
  // At 720 rows the sky's aurora rows are 91 to 354 and the lake's 653 down.
  assert.deepEqual(uniformSets(gl, 'uLightRows').map((v) => Array.from(v[0])), [[91, 264, 653], [91, 264, 653]]);
  const made = gl.calls('texImage2D').filter((c) => c[3] === gl.RGBA16F);
  assert.deepEqual(made.map((c) => [c[4], c[5], c[8]]), [[1280, 331, gl.HALF_FLOAT]]);
  assert.equal(uniformSets(gl, 'uLightHeight').at(-1)[0], 331);
  assert.equal(uniformSets(gl, 'uSliceRows').at(-1)[0], 42);

  const { gl: again, frame: draw } = renderer();
  for (const t of [100, 100.04, 100.44, 101, 90, 90.04]) draw(1920, 1080, t);
  assert.deepEqual(moments(again, 63, 497, 1920).order, ['whole', 0, 1, 'whole', 'whole', 0]);
});

test('a half-float framebuffer that proves incomplete at the canvas\'s size: the sky works out its aurora from then on', () => {
  useFakeRoot();
  const canvas = new FakeCanvas();
  const gl = makeFakeGL({ floatIncomplete: (width) => width > 1 }); // only the set-up's single texel draws
  canvas.gl = gl;
  const r = makeGL(canvas);
  gl.log.length = 0;
  r.draw(1920, 1080, 10);
  r.draw(1920, 1080, 10.04);
  const all = drawsOf(gl, NAMES);
  assert.deepEqual(all.filter((d) => d.target === 'light'), [], 'nothing is drawn into the texture');
  assert.deepEqual([...new Set(all.filter((d) => /^sky/.test(d.what)).map((d) => d.what))], ['sky direct']);
  assert.equal(gl.calls('linkProgram').length, 2, 'the sky\'s two programs that work the aurora out, built once');
  assert.equal(uniformSets(gl, 'uRibbon').length, 2, 'the phases for the sky, every frame');
  assert.equal(gl.calls('texImage2D').filter((c) => c[3] === gl.RGBA16F).length, 1, 'tried once, not again');
});

test('a lost context\'s incomplete framebuffer gives nothing up: no program is built on it, and frames go on', () => {
  const { gl, r, frame } = renderer();
  frame(1920, 1080, 10);
  gl.lostContext = true;
  gl.log.length = 0;
  frame(1280, 720, 10.04); // a new size while lost: its framebuffer cannot be complete
  frame(1280, 720, 10.08);
  assert.deepEqual(gl.calls('linkProgram'), [], 'nothing compiled on a lost context');
  assert.equal(r.lost(), true);
  assert.ok(lightDraws(gl).length > 0, 'the slow light still drawn into, for nothing');
});
