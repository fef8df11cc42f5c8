// The shader sources as the page compiles them, checked as GLSL ES 3.00 by glslangValidator.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as shaders from '../../page/src/gl/shaders.js';

const STAGES = [['GL_VERTEX', 'vert'], ['GL_SKY', 'frag'], ['GL_SKY_RAMP', 'frag'], ['GL_SKY_DIRECT', 'frag'],
  ['GL_SKY_DIRECT_RAMP', 'frag'], ['GL_LIGHT', 'frag'], ['GL_STAR_VERTEX', 'vert'], ['GL_STAR', 'frag'], ['GL_GROUND', 'frag'],
  ['GL_FLY_VERTEX', 'vert'], ['GL_FLY', 'frag']];

function validate(source, stage) {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-glsl-'));
  try {
    const file = join(dir, 'shader.' + stage);
    writeFileSync(file, source);
    const run = spawnSync('glslangValidator', [file], { encoding: 'utf8' });
    if (run.error) throw new Error('glslangValidator did not run (Debian package glslang-tools): ' + run.error.message);
    return { status: run.status, out: (run.stdout + run.stderr).trim() };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('every shader is valid GLSL ES 3.00 with high precision floats in its fragment stage', () => {
  for (const [name, stage] of STAGES) {
    const source = shaders[name];
    assert.ok(source.startsWith('#version 300 es\n'), `${name} begins with its version`);
    if (stage === 'frag') assert.match(source, /^precision highp float;$/m, `${name} declares high precision`);
    const { status, out } = validate(source, stage);
    assert.equal(status, 0, `${name}:\n${out}`);
  }
  // The full-screen fragment shaders share the common head (the sky's and the light's with their
  // defines behind its version line).
  const body = shaders.GL_COMMON.split('\n').slice(1).join('\n');
  for (const name of ['GL_SKY', 'GL_SKY_RAMP', 'GL_SKY_DIRECT', 'GL_SKY_DIRECT_RAMP', 'GL_LIGHT', 'GL_GROUND', 'GL_FLY']) {
    assert.ok(shaders[name].includes(body), `${name} has the common head`);
  }
  assert.match(shaders.GL_SKY, /^#version 300 es\n#define LIGHT_TEXTURE\n#define SLICES 8\n/);
  assert.match(shaders.GL_SKY_DIRECT_RAMP, /^#version 300 es\n#define RAMP\n/);
});

test('the validator rejects a broken shader, so a pass means something', () => {
  const broken = shaders.GL_SKY.replace('float q = distance(p, uMoon) / 90.0;', 'float q = distance(p, uMoon) / ;');
  assert.notEqual(broken, shaders.GL_SKY);
  const { status, out } = validate(broken, 'frag');
  assert.notEqual(status, 0);
  assert.match(out, /ERROR/);
});
