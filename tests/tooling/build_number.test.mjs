// The version block's build number, from real clones of a repository of this tree: a shallow and
// a full clone of one commit configure the same number (the commit's time, in the version's two
// lower fields), a later commit a higher one; a tree without git takes ORVESSA_BUILD_NUMBER, or 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { REPO, scratch as scratchDir, treeCopy } from './tree_copy.mjs';

const scratch = (t) => scratchDir(t, 'orvessa-build-number-');

function git(cwd, args, seconds = null) {
  const env = { ...process.env, GIT_CONFIG_GLOBAL: '/dev/null', GIT_CONFIG_NOSYSTEM: '1' };
  if (seconds !== null) env.GIT_AUTHOR_DATE = env.GIT_COMMITTER_DATE = `@${seconds} +0000`;
  return execFileSync('git', ['-c', 'user.name=Builder', '-c', 'user.email=builder@example.org', ...args],
    { cwd, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
}

// Configures the Windows build of `source` and reads the version its resource script was given.
function configuredVersion(source, ...args) {
  const run = spawnSync('cmake', ['-S', source, '-B', join(source, 'build'), '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${join(source, 'cmake', 'mingw-w64-x86_64.cmake')}`, ...args], { encoding: 'utf8' });
  const out = (run.stdout + run.stderr).replace(/\s+/g, ' ');
  if (run.status !== 0) return { failed: out };
  const script = readFileSync(join(source, 'build', 'resources', 'orvessa_night.rc'), 'utf8');
  const fields = script.match(/^FILEVERSION (\d+),(\d+),(\d+),(\d+)$/m).slice(1).map(Number);
  assert.match(script, new RegExp(`^PRODUCTVERSION ${fields.join(',')}$`, 'm'));
  return { fields, number: fields[2] * 65536 + fields[3] };
}

const withPackages = (source) => symlinkSync(join(REPO, 'node_modules'), join(source, 'node_modules'));

test('a shallow and a full clone of one commit build one number, the commit\'s time; a later commit a higher one',
  { timeout: 300000 }, (t) => {
    const dir = scratch(t);
    const origin = treeCopy(join(dir, 'origin'));
    git(origin, ['init', '-q', '-b', 'main']);
    git(origin, ['add', '-A']);
    const times = [1700000000, 1700000600, 1700001200];
    git(origin, ['commit', '-q', '-m', 'first'], times[0]);
    for (const [i, time] of times.slice(1).entries()) git(origin, ['commit', '-q', '--allow-empty', '-m', `next ${i}`], time);

    const full = join(dir, 'full'), shallow = join(dir, 'shallow');
    git(dir, ['clone', '-q', `file://${origin}`, full]);
    git(dir, ['clone', '-q', '--depth', '1', `file://${origin}`, shallow]);
    // What the commit count would give: the shallow clone knows one commit.
    assert.deepEqual([git(full, ['rev-list', '--count', 'HEAD']), git(shallow, ['rev-list', '--count', 'HEAD'])], ['3', '1']);
    for (const clone of [full, shallow]) withPackages(clone);

    const fromFull = configuredVersion(full), fromShallow = configuredVersion(shallow);
    assert.deepEqual(fromFull.fields, [1, 0, times[2] >>> 16, times[2] & 0xffff], fromFull.failed);
    assert.deepEqual(fromShallow.fields, fromFull.fields, fromShallow.failed);

    // The next commit, in the shallow clone as in a checkout that CI makes.
    git(shallow, ['commit', '-q', '--allow-empty', '-m', 'later'], times[2] + 1);
    const later = configuredVersion(shallow);
    assert.ok(later.number > fromFull.number, JSON.stringify([later, fromFull]));
    assert.equal(later.number, times[2] + 1);
  });

test('a tree without git takes ORVESSA_BUILD_NUMBER, or 0; a number past 32 bits stops the configure',
  { timeout: 300000 }, (t) => {
    const source = treeCopy(join(scratch(t), 'copy'));
    withPackages(source);
    assert.deepEqual(configuredVersion(source).fields, [1, 0, 0, 0]);
    assert.deepEqual(configuredVersion(source, '-DORVESSA_BUILD_NUMBER=4294967295').fields, [1, 0, 65535, 65535]);
    assert.deepEqual(configuredVersion(source, '-DORVESSA_BUILD_NUMBER=1700001200').fields, [1, 0, 25939, 62896]);
    const refused = configuredVersion(source, '-DORVESSA_BUILD_NUMBER=4294967296');
    assert.match(refused.failed ?? '', /build number 4294967296 is no number from 0 to 4294967295/);
  });
