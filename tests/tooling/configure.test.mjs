// A plain CMake configure of a copy of the sources, as a C++ developer would try first: without
// the Node packages, or with a Node.js outside package.json's range, it stops and says what to do,
// where a build would have ended in Node's stack trace.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { REPO, scratch, treeCopy } from './tree_copy.mjs';

const PACKAGES = JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8')).devDependencies;

const cleanCopy = (t) => treeCopy(scratch(t, 'orvessa-configure-'));

function configure(source, ...args) {
  const run = spawnSync('cmake', ['-S', source, '-B', join(source, 'build'), ...args], { encoding: 'utf8' });
  // CMake wraps a message's lines: compare with every run of white space as one space.
  return { status: run.status, out: (run.stdout + run.stderr).replace(/\s+/g, ' ') };
}

// node_modules holding every pinned package at `versions[name]` or its pinned version.
function fakePackages(source, versions = {}) {
  for (const [name, pinned] of Object.entries(PACKAGES)) {
    mkdirSync(join(source, 'node_modules', name), { recursive: true });
    writeFileSync(join(source, 'node_modules', name, 'package.json'),
      JSON.stringify({ name, version: versions[name] ?? pinned }));
  }
}

test('a plain configure without node_modules names the missing packages and npm ci', (t) => {
  const source = cleanCopy(t);
  const { status, out } = configure(source);
  assert.notEqual(status, 0, out);
  for (const name of Object.keys(PACKAGES)) assert.ok(out.includes(`${name} (not installed)`), `${name}:\n${out}`);
  assert.match(out, /npm ci/, out);
  assert.doesNotMatch(out, /Configuring done/, out);
});

test('a package at another version than pinned is named with both versions; all pinned pass', (t) => {
  const source = cleanCopy(t);
  fakePackages(source, { esbuild: '0.0.1' });
  const stale = configure(source);
  assert.notEqual(stale.status, 0, stale.out);
  assert.ok(stale.out.includes(`esbuild (0.0.1 installed, ${PACKAGES.esbuild} pinned)`), stale.out);
  for (const name of Object.keys(PACKAGES).filter((n) => n !== 'esbuild')) {
    assert.ok(!stale.out.includes(`${name} (`), `${name}:\n${stale.out}`);
  }
  fakePackages(source);
  const pinned = configure(source);
  assert.equal(pinned.status, 0, pinned.out);
  assert.doesNotMatch(pinned.out, /Node packages/, pinned.out);
});

test('a Node.js outside the engines range stops the configure with the range and its version', (t) => {
  const source = cleanCopy(t);
  fakePackages(source);
  const range = JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8')).engines.node;
  for (const [version, fits] of [['v18.19.0', false], ['v22.12.0', false], ['v20.19.0', true], ['v24.0.0', true]]) {
    const node = join(source, `node-${version}`);
    writeFileSync(node, `#!/bin/sh\n[ "$1" = --version ] && { echo ${version}; exit 0; }\nexec ${process.execPath} "$@"\n`);
    chmodSync(node, 0o755);
    rmSync(join(source, 'build'), { recursive: true, force: true });
    const { status, out } = configure(source, `-DNODE_EXECUTABLE=${node}`);
    assert.equal(status === 0, fits, `${version}:\n${out}`);
    if (!fits) assert.ok(out.includes(`Node.js ${range} is needed`), `${version}:\n${out}`);
  }
});
