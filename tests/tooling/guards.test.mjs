// The scripts' guards: a suite that finds no test fails (CTest and Node's test runner alike), and a
// Node.js outside package.json's "engines" range is refused with a message that says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync, spawnSync } from 'node:child_process';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const BASH = execFileSync('sh', ['-c', 'command -v bash'], { encoding: 'utf8' }).trim();

function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-guards-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs a script as from a shell, not as a child of this test runner (which a nested runner would
// otherwise report to instead of running its files).
function bash(script, { cwd = REPO, env = {} } = {}) {
  const environment = { ...process.env, ...env };
  delete environment.NODE_TEST_CONTEXT;
  const run = spawnSync(BASH, ['-c', script], { cwd, encoding: 'utf8', env: environment });
  return { status: run.status, out: run.stdout + run.stderr };
}

test('every ctest call of the scripts fails on a build that has no test', () => {
  const files = ['.ci/run', ...readdirSync(join(REPO, 'scripts')).filter((f) => f.endsWith('.sh')).map((f) => `scripts/${f}`)];
  let calls = 0;
  for (const file of files) {
    readFileSync(join(REPO, file), 'utf8').split('\n').forEach((line, i) => {
      const code = line.replace(/#.*$/, '');
      if (!/(^|[\s;&|(])ctest\s/.test(code)) return;
      calls++;
      assert.match(code, /--no-tests=error/, `${file}:${i + 1}: ${line.trim()}`);
    });
  }
  assert.ok(calls >= 3, `found ${calls} ctest calls`);
});

test('test-native.sh fails on a native build with no test in it', (t) => {
  const root = scratch(t);
  mkdirSync(join(root, 'scripts'));
  cpSync(join(REPO, 'scripts/test-native.sh'), join(root, 'scripts/test-native.sh'));
  mkdirSync(join(root, 'empty'));
  writeFileSync(join(root, 'empty/CMakeLists.txt'), 'cmake_minimum_required(VERSION 3.20)\nproject(empty NONE)\nenable_testing()\n');
  const configure = spawnSync('cmake', ['-S', join(root, 'empty'), '-B', join(root, 'build/native')], { encoding: 'utf8' });
  assert.equal(configure.status, 0, configure.stderr);
  // Plain ctest counts this as a pass: the guard is what makes it fail.
  assert.equal(spawnSync('ctest', ['--test-dir', join(root, 'build/native')]).status, 0);
  const run = bash(`bash ${join(root, 'scripts/test-native.sh')}`);
  assert.notEqual(run.status, 0, run.out);
  assert.match(run.out, /No tests were found/, run.out);
});

// Folders of test files and what run_node_tests makes of each.
const SUITES = [
  ['an empty folder', {}, 1, /no test file \(\*\.test\.mjs\) in/],
  ['helpers only', { 'helper.mjs': 'export const x = 1;\n' }, 1, /no test file/],
  ['a test file with no test in it', { 'a.test.mjs': "import 'node:test';\n" }, 1, /a\.test\.mjs ran no test/],
  ['one file of two with no test in it',
    { 'a.test.mjs': "import 'node:test';\n", 'b.test.mjs': "import { test } from 'node:test';\ntest('x', () => {});\n" },
    1, /a\.test\.mjs ran no test/],
  ['a passing test', { 'a.test.mjs': "import { test } from 'node:test';\ntest('x', () => {});\n" }, 0, /tests 1/],
  ['a failing test', { 'a.test.mjs': "import { test } from 'node:test';\ntest('x', () => { throw new Error('no'); });\n" }, 1, /fail 1/],
];

test('a Node suite that finds no test file or runs no test fails', (t) => {
  for (const [name, files, status, message] of SUITES) {
    const dir = scratch(t);
    for (const [file, text] of Object.entries(files)) writeFileSync(join(dir, file), text);
    const run = bash(`source scripts/node-env.sh; run_node_tests "the suite" ${dir}`);
    assert.equal(run.status, status, `${name}:\n${run.out}`);
    assert.match(run.out, message, name);
  }
});

test('test-page.sh fails when its suites hold no test file', (t) => {
  const root = scratch(t);
  for (const path of ['scripts/test-page.sh', 'scripts/node-env.sh', 'package.json']) {
    cpSync(join(REPO, path), join(root, path), { recursive: true });
  }
  symlinkSync(join(REPO, 'node_modules'), join(root, 'node_modules'));
  mkdirSync(join(root, 'tests/page'), { recursive: true });
  mkdirSync(join(root, 'tests/browser'), { recursive: true });
  writeFileSync(join(root, 'night.html'), '<!doctype html>\n');
  const run = bash(`bash ${join(root, 'scripts/test-page.sh')}`, { env: { ORVESSA_PAGE: join(root, 'night.html') } });
  assert.notEqual(run.status, 0, run.out);
  assert.match(run.out, /page logic tests: no test file/, run.out);
  assert.match(run.out, /page browser tests: no test file/, run.out);
});

// A node on PATH that says it is `version` and is the real one otherwise.
function fakeNode(dir, version) {
  const bin = join(dir, `node-${version}`);
  mkdirSync(bin);
  writeFileSync(join(bin, 'node'), `#!/bin/sh\n[ "$1" = --version ] && { echo ${version}; exit 0; }\nexec ${process.execPath} "$@"\n`);
  chmodSync(join(bin, 'node'), 0o755);
  return bin;
}

const RANGE = JSON.parse(readFileSync(join(REPO, 'package.json'), 'utf8')).engines.node;
const VERSIONS = [
  ['v18.19.0', false], ['v20.18.3', false], ['v20.19.0', true], ['v20.20.2', true], ['v21.7.0', false],
  ['v22.12.0', false], ['v22.13.0', true], ['v23.11.0', false], ['v24.0.0', true], ['v25.1.0-nightly2026', true],
];

test('check_node takes a Node.js within the engines range and names the range otherwise', (t) => {
  assert.equal(RANGE, '^20.19.0 || ^22.13.0 || >=24');
  const dir = scratch(t);
  for (const [version, fits] of VERSIONS) {
    const bin = fakeNode(dir, version);
    const run = bash('source scripts/node-env.sh; check_node', { env: { PATH: `${bin}:${process.env.PATH}` } });
    assert.equal(run.status === 0, fits, `${version}:\n${run.out}`);
    if (!fits) {
      assert.ok(run.out.includes(`Node.js ${RANGE} is needed`), `${version}: ${run.out}`);
      assert.ok(run.out.includes(version.slice(1)), `${version}: ${run.out}`);
    }
  }
  const none = bash(`source ${REPO}/scripts/node-env.sh; check_node`, { env: { PATH: join(dir, 'nowhere') } });
  assert.notEqual(none.status, 0);
  assert.match(none.out, /Node\.js is not installed/);
});
