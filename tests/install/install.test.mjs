// Install and update under Wine, in a fresh prefix of their own: the real .scr opened from a
// downloads folder asks, installs (elevated into the system folder, or for the user), chooses
// itself and asks for the settings page, and updates a copy that is running. The tests follow
// one another: each starts from what the one before it installed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  DOWNLOAD_MARK, IDNO, INSTALL_QUESTION, UPDATE_QUESTION, ZONE, answer, build, controlCalls, desktop, download,
  installWithYes, leftovers, oldCopies, open, rebuilt, targets, withTemp,
} from './offer.mjs';
import { delay, launch, startTool, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';

// A run that goes on to the screen saver: its windows come up, and a key ends it.
async function expectScreenSaverRun(run, temp) {
  const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 20000);
  assert.ok(texts(lines).some((t) => t.startsWith('watching input')), texts(lines).join('\n'));
  const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 10000 });
  assert.equal(windows.length, 2, 'one screen window per monitor');
  assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });
  assert.equal((await wintool(['key', 0x20]))[0].sent, 2);
  assert.equal((await run.exited).exit, 0);
  assert.equal(texts(temp.readHostLog()).at(-1), 'leave: ending self');
}

let installed = null;

test('the downloaded file asks to install; No runs the screen saver full screen', () =>
  withTemp(async (temp, runs) => {
    const run = await open(download(temp), temp);
    runs.push(run);
    await answer(run, INSTALL_QUESTION, IDNO);
    await expectScreenSaverRun(run, temp);
    assert.ok(!existsSync(targets.system.unix) && !existsSync(targets.user.unix), 'nothing installed');
    assert.ok('missing' in (await desktop('SCRNSAVE.EXE')), 'nothing chosen');
  }));

// Wine's "runas" runs the elevated copy as it is: on a fresh prefix it has to put the file into
// the system folder itself (the per-user fallback has a test of its own below).
test('Yes installs the copy into the system folder, chooses it and asks for the settings page without running', () =>
  withTemp(async (temp, runs) => {
    installed = await installWithYes(temp, runs, build, INSTALL_QUESTION);
    assert.equal(installed.where, 'system', 'the elevated copy installed it');
    assert.ok(!existsSync(targets.user.unix), 'no per-user copy');
    assert.deepEqual(leftovers(targets.system.unix), []);
  }));

test('a second run of the same download goes straight to the screen saver', () =>
  withTemp(async (temp, runs) => {
    const run = await open(download(temp), temp);
    runs.push(run);
    const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 20000);
    assert.ok(texts(lines).some((t) => t.startsWith('watching input')), 'the run started: ' + texts(lines).join('\n'));
    assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no question');
    await expectScreenSaverRun(run, temp);
    assert.equal(texts(temp.readHostLog()).filter((t) => t.startsWith('args ')).length, 1, 'no elevated copy');
  }));

test('a rebuilt file asks to update and replaces the installed copy while it runs as the preview', () =>
  withTemp(async (temp, runs) => {
    assert.ok(installed, 'installed by the test before');
    // The update's new copy carries no download mark (installWithYes checks it), though the
    // download does. (A mark on the copy it replaces goes with that file on Windows; Wine keeps
    // streams as files beside theirs, which a rename does not move, so none is planted here.)
    const parent = startTool(['parent', 600000, 200], { timeoutMs: 620000 });
    const made = await parent.waitFor((l) => 'hwnd' in l);
    try {
      const preview = await launch(installed.win, ['/p', String(made.hwnd)], { chosen: null, timeoutMs: 120000 });
      runs.push(preview);
      for (let i = 0; i < 100 && (await wintool(['children', made.hwnd])).length === 0; i++) await delay(100);
      assert.equal((await wintool(['children', made.hwnd])).length, 1, 'the installed copy runs the preview');

      const newer = rebuilt(0);
      const updated = await installWithYes(temp, runs, newer, UPDATE_QUESTION);
      assert.equal(updated.win, installed.win, 'the same place');
      assert.deepEqual((await wintool(['alive', preview.pid]))[0], { [preview.pid]: true }, 'the old copy still runs');
      const old = oldCopies(installed.unix);
      assert.equal(old.length, 1, `the running copy was moved aside: ${old}`);
      assert.ok(readFileSync(join(dirname(installed.unix), old[0])).equals(build), 'the old copy is the old version');

      // The settings page closes, and with it the preview; at the next restart the old copy goes.
      await wintool(['close', made.hwnd]);
      assert.equal((await preview.exited).exit, 0);
      spawnSync('wineboot', ['-r'], { stdio: 'ignore', timeout: 120000 });
      assert.deepEqual(oldCopies(installed.unix), [], 'no old copy left behind');
      assert.ok(readFileSync(installed.unix).equals(newer));
    } finally {
      await wintool(['close', made.hwnd]).catch(() => {});
      await parent.done;
    }
  }));

test('/install-system started by hand from the system copy succeeds without copying', () =>
  withTemp(async (temp) => {
    if (!existsSync(targets.system.unix)) writeFileSync(targets.system.unix, build);
    writeFileSync(targets.system.unix + ZONE, DOWNLOAD_MARK);
    const before = statSync(targets.system.unix);
    const run = await launch(targets.system.win, ['/install-system'], { temp, chosen: null, timeoutMs: 60000 });
    assert.equal((await run.exited).exit, 0);
    const after = statSync(targets.system.unix);
    assert.deepEqual([after.ino, after.size, after.ctimeMs], [before.ino, before.size, before.ctimeMs], 'untouched');
    assert.ok(existsSync(targets.system.unix + ZONE), 'nothing done at all, not even the clean-up');
    assert.deepEqual(oldCopies(targets.system.unix), []);
    rmSync(targets.system.unix + ZONE);
  }));

test('where the elevated copy fails, Yes installs for the user; a later elevated install removes that copy', () =>
  withTemp(async (temp, runs) => {
    // Another program keeps the system copy open without sharing: it can be neither replaced
    // nor moved aside, so the elevated copy fails.
    if (!existsSync(targets.system.unix)) writeFileSync(targets.system.unix, build);
    const systemBefore = readFileSync(targets.system.unix);
    const holder = startTool(['hold', targets.system.win, 300], { timeoutMs: 320000 });
    const held = await holder.waitFor((l) => 'held' in l);
    try {
      assert.equal(held.held, true);
      const forUser = await installWithYes(temp, runs, rebuilt(1), UPDATE_QUESTION);
      assert.equal(forUser.where, 'user');
      assert.deepEqual(
        texts(temp.readHostLog()).filter((t) => t.startsWith('install: ')),
        ['install: the elevated copy could not write the system copy'],
        'the elevated copy ran, failed and said why through its exit code',
      );
    } finally {
      await wintool(['kill', held.pid]);
      await holder.done;
    }
    assert.ok(readFileSync(targets.system.unix).equals(systemBefore), 'the system copy untouched');
    assert.deepEqual(leftovers(targets.system.unix), [], 'the elevated copy removed its unfinished copy');

    // Once the elevated copy works again, the per-user copy goes.
    rmSync(temp.logPath);
    rmSync(controlCalls, { force: true });
    const again = await installWithYes(temp, runs, rebuilt(2), UPDATE_QUESTION);
    assert.equal(again.where, 'system');
    assert.ok(!existsSync(targets.user.unix), 'the per-user copy was removed');
  }));
