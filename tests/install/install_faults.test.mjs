// Install and update under Wine when things go wrong or are tampered with, in a fresh prefix of
// their own: an odd SystemRoot, leftovers of earlier updates, another chosen screen saver, the
// program's file swapped under the elevated copy, a disk that fills during the copy, and a debug
// log that is a link. The tests follow one another: each starts from what the one before it left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, linkSync, mkdirSync, readFileSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  IDOK, INSTALL_QUESTION, REG_SZ, UPDATE_QUESTION, answer, build, controlCallList, desktop, download,
  expectSettingsPageOpened, installWithYes, leftovers, messageBox, open, rebuilt, system32, targets, withTemp,
} from './offer.mjs';
import { launch, paths, startTool, texts, winPath, wintool } from '../wine/harness.mjs';

const suspendedStart = join(paths.buildDir, 'wine-helpers', 'suspended_start.exe');

// Wine sets SystemRoot itself in every process it starts, so the odd value given here does not
// reach the program (the unit tests give it one); what shows is that the target is the folder the
// system names, spelled as GetSystemDirectoryW spells it.
test('Yes installs into the system folder as the system names it, whatever SystemRoot says', () =>
  withTemp(async (temp, runs) => {
    const installed = await installWithYes(temp, runs, build, INSTALL_QUESTION, { env: { SystemRoot: 'Windows' } });
    assert.equal(installed.where, 'system');
  }));

test('an install removes the old and unfinished copies that earlier ones left', () =>
  withTemp(async (temp, runs) => {
    mkdirSync(dirname(targets.user.unix), { recursive: true });
    const left = [
      `${targets.system.unix}.old-77`,
      `${targets.system.unix}.new-78`,
      `${targets.user.unix}.old-79`,
      `${targets.user.unix}.new-80`,
    ];
    for (const file of left) writeFileSync(file, build.subarray(0, 4096));
    await installWithYes(temp, runs, rebuilt(0), UPDATE_QUESTION);
    assert.deepEqual(leftovers(targets.system.unix), []);
    assert.deepEqual(leftovers(targets.user.unix), []);
    assert.ok(!existsSync(targets.user.unix), 'no old copy put back where no per-user copy was');
    assert.ok(!existsSync(dirname(targets.user.unix)), 'and the per-user folder went with its last copy');
  }));

test('an update keeps another chosen screen saver chosen', () =>
  withTemp(async (temp, runs) => {
    const ribbons = 'C:\\windows\\system32\\Ribbons.scr';
    writeFileSync(join(system32, 'Ribbons.scr'), build.subarray(0, 4096));
    const newer = rebuilt(1);
    const run = await open(download(temp, newer), temp, { chosen: ribbons });
    runs.push(run);
    await answer(run, UPDATE_QUESTION, 6);
    assert.equal((await run.exited).exit, 0);
    assert.ok(readFileSync(targets.system.unix).equals(newer), 'the system copy is updated');
    assert.deepEqual(await desktop('SCRNSAVE.EXE'), { type: REG_SZ, value: ribbons });
    expectSettingsPageOpened();
  }));

// Starts `file` with /install-system suspended; `meanwhile` runs before it goes on. The exit code.
async function workerAfter(file, temp, meanwhile) {
  const go = join(temp.dir, 'go');
  rmSync(go, { force: true });
  const helper = spawn('wine', [suspendedStart, temp.winDir, winPath(go), file.win, '/install-system'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    env: { ...process.env, ORVESSA_NIGHT_DEBUG: '' },
  });
  let output = '';
  helper.stdout.setEncoding('utf8');
  const ended = new Promise((resolve) => helper.on('close', resolve));
  helper.stdout.on('data', (chunk) => (output += chunk));
  for (let i = 0; i < 600 && !output.includes('"pid"'); i++) await new Promise((r) => setTimeout(r, 50));
  assert.match(output, /"pid"/, 'started');
  meanwhile();
  writeFileSync(go, '');
  const timer = setTimeout(() => helper.kill('SIGKILL'), 60000);
  await ended;
  clearTimeout(timer);
  const exit = output.match(/"exit":(\d+)/);
  assert.ok(exit, output);
  return Number(exit[1]);
}

test('the elevated copy installs the bytes it was started from, or nothing, when its file is swapped after its start', () =>
  withTemp(async (temp) => {
    const before = readFileSync(targets.system.unix);
    const started = rebuilt(2);
    const file = download(temp, started);
    const other = rebuilt(3);
    const code = await workerAfter(file, temp, () => {
      renameSync(file.unix, file.unix + '.moved');
      writeFileSync(file.unix, other);
    });
    // Wine keeps no current name for a loaded file: the name leads to the other file, which is
    // not this build, so nothing is installed (on Windows its new name is found and installed).
    const now = readFileSync(targets.system.unix);
    const which = [['started', started], ['other', other], ['before', before]].find(([, b]) => now.equals(b))?.[0];
    assert.notEqual(which, 'other', 'never the bytes put at its path');
    assert.equal(which, code === 0 ? 'started' : 'before', `exit ${code}: its own bytes or the old copy`);
    assert.ok([2, 3].includes(code), `exit ${code}: its own file not found, or another file`);
    assert.ok(!existsSync(temp.logPath), 'the worker writes no log');
    assert.deepEqual(leftovers(targets.system.unix), []);

    // Left alone, the same start installs it.
    const again = download(temp, started);
    assert.equal(await workerAfter(again, temp, () => {}), 0);
    assert.ok(readFileSync(targets.system.unix).equals(started));
  }));

// The copy that is not running is the one an update used to write over in place.
test('an update whose copy fails half way leaves the old copy whole, and it runs', { skip: process.getuid?.() !== 0 && 'mounting a small file system needs root' }, () =>
  withTemp(async (temp, runs) => {
    // The system copy held open without sharing makes the elevated copy fail; the per-user copy
    // lives on a file system with room for it and a little more, and the new version is larger
    // than that room even where the old copy is emptied first.
    const folder = dirname(targets.user.unix);
    mkdirSync(folder, { recursive: true });
    const old = rebuilt(4);
    const newer = Buffer.concat([rebuilt(5), Buffer.alloc(400 * 1024, 0x5a)]);
    const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${old.length + 200 * 1024}`, 'tmpfs', folder]);
    assert.equal(mount.status, 0, String(mount.stderr));
    const holder = startTool(['hold', targets.system.win, 300], { timeoutMs: 320000 });
    let parent = null;
    try {
      writeFileSync(targets.user.unix, old);
      assert.equal((await holder.waitFor((l) => 'held' in l)).held, true);

      const run = await open(download(temp, newer), temp, { chosen: targets.user.win });
      runs.push(run);
      await answer(run, UPDATE_QUESTION, 6);
      const box = await messageBox(run.pid, run);
      assert.equal(box.text, 'Orvessa Night could not be installed.');
      await wintool(['button', box.hwnd, IDOK]);
      assert.equal((await run.exited).exit, 0);

      assert.ok(readFileSync(targets.user.unix).equals(old), 'the old copy is whole under its own name');
      assert.deepEqual(leftovers(targets.user.unix), [], 'nothing half written stays');
      assert.deepEqual(leftovers(targets.system.unix), []);
      assert.deepEqual(await desktop('SCRNSAVE.EXE'), { type: REG_SZ, value: targets.user.win });
      assert.deepEqual(controlCallList(), []);

      // And it still works: it runs the settings page's preview.
      parent = startTool(['parent', 600000, 200], { timeoutMs: 620000 });
      const made = await parent.waitFor((l) => 'hwnd' in l);
      const preview = await launch(targets.user.win, ['/p', String(made.hwnd)], { chosen: null, timeoutMs: 120000 });
      runs.push(preview);
      for (let i = 0; i < 100 && (await wintool(['children', made.hwnd])).length === 0; i++) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.equal((await wintool(['children', made.hwnd])).length, 1, 'the old copy runs the preview');
    } finally {
      const made = parent?.lines.find((l) => 'hwnd' in l);
      if (made) await wintool(['close', made.hwnd]).catch(() => {});
      const held = holder.lines.find((l) => 'held' in l);
      if (held) await wintool(['kill', held.pid]);
      for (const run of runs) await run.stop();
      await holder.done;
      if (parent) await parent.done;
      spawnSync('umount', ['-l', folder]);
    }
  }));

test('the debug log is never written through a link', () =>
  withTemp(async (temp) => {
    const victim = join(temp.dir, 'victim.txt');
    const log = temp.logPath;
    // A preview into a window that does not exist writes its start line and ends.
    const start = async () => {
      const run = await launch(targets.system.win, ['/p', '1'], {
        temp,
        env: { ORVESSA_NIGHT_DEBUG: '' },
        chosen: null,
        timeoutMs: 60000,
      });
      assert.equal((await run.exited).exit, 0);
    };
    for (const [kind, make] of [
      ['a hard link', () => linkSync(victim, log)],
      ['a symbolic link', () => symlinkSync(victim, log)],
    ]) {
      writeFileSync(victim, 'not a log\n');
      make();
      await start();
      assert.equal(readFileSync(victim, 'utf8'), 'not a log\n', kind);
      spawnSync('rm', ['-f', log]);
    }
    await start();
    assert.equal(texts(temp.readHostLog()).length, 1, 'a plain log file gets its line');
  }));
