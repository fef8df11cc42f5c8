// The shader sources as the page compiles them, checked as GLSL ES 3.00 by glslangValidator.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as shaders from '../../page/src/gl/shaders.js';

const STAGES = [['GL_VERTEX', 'vert'], ['GL_SKY', 'frag'], ['GL_STAR_VERTEX', 'vert'], ['GL_STAR', 'frag'],
  ['GL_GROUND', 'frag']];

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
  assert.ok(shaders.GL_SKY.startsWith(shaders.GL_COMMON) && shaders.GL_GROUND.startsWith(shaders.GL_COMMON),
    'the sky and the ground share the common head');
});

test('the validator rejects a broken shader, so a pass means something', () => {
  const broken = shaders.GL_SKY.replace('float q = distance(p, uMoon) / 90.0;', 'float q = distance(p, uMoon) / ;');
  assert.notEqual(broken, shaders.GL_SKY);
  const { status, out } = validate(broken, 'frag');
  assert.notEqual(status, 0);
  assert.match(out, /ERROR/);
});
