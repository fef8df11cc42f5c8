// Install and update under Wine, in a fresh prefix of their own: the real .scr opened from a
// downloads folder asks, installs (elevated into the system folder, or for the user), chooses
// itself and asks for the settings page, and updates a copy that is running. The tests follow
// one another: each starts from what the one before it installed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { prefix, system32 } from './fresh_prefix.mjs';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';

const IDYES = 6;
const IDNO = 7;
const REG_SZ = 1;
const INSTALL_QUESTION =
  'Use Orvessa Night as your screen saver?\n\nWindows will ask for permission to add it to the screen saver list. ' +
  'Choose No to just watch it now.';
const UPDATE_QUESTION =
  'Update Orvessa Night to this version?\n\nWindows will ask for permission. Choose No to just watch it now.';
const ZONE = ':Zone.Identifier';
const DOWNLOAD_MARK = '[ZoneTransfer]\r\nZoneId=3\r\n';

const user = userInfo().username;
const targets = {
  system: { win: 'C:\\windows\\System32\\OrvessaNight.scr', unix: join(system32, 'OrvessaNight.scr') },
  user: {
    win: `C:\\users\\${user}\\AppData\\Local\\Programs\\Orvessa Night\\OrvessaNight.scr`,
    unix: join(prefix, 'drive_c', 'users', user, 'AppData', 'Local', 'Programs', 'Orvessa Night', 'OrvessaNight.scr'),
  },
};
const controlCalls = join(system32, 'control.exe.calls');
const build = readFileSync(paths.scr);

// The same program rebuilt: one letter of its DOS stub in the other case.
function rebuilt(letter) {
  const bytes = Buffer.from(build);
  const at = bytes.indexOf('This program cannot be run in DOS mode');
  assert.ok(at > 0);
  bytes[at + letter] ^= 0x20;
  return bytes;
}

// The file as a browser leaves it in a downloads folder, with its download mark (Wine keeps a
// file's streams as files beside it, named as the stream's path).
function download(temp, bytes = build) {
  const folder = join(temp.dir, 'downloads');
  mkdirSync(folder, { recursive: true });
  const unix = join(folder, 'OrvessaNight.scr');
  writeFileSync(unix, bytes);
  writeFileSync(unix + ZONE, DOWNLOAD_MARK);
  return { unix, win: winPath(unix) };
}

async function open(file, temp, env = {}) {
  // The cursor rests where it is before the input watcher takes its start point.
  await wintool(['move', 640, 512]);
  await delay(300);
  return launch(file.win, ['/S'], { temp, env: { ORVESSA_NIGHT_DEBUG: '', ...env }, chosen: null, timeoutMs: 90000 });
}

// The message box of a process once its caption and text are set.
async function messageBox(pid) {
  for (let i = 0; i < 100; i++) {
    const boxes = await windowsOf('#32770', { pid, min: 1, waitMs: 20000 });
    if (boxes.length === 1 && boxes[0].visible && boxes[0].title !== '') return boxes[0];
    await delay(100);
  }
  assert.fail(`no message box from process ${pid}`);
}

async function answer(run, question, button) {
  const box = await messageBox(run.pid);
  assert.equal(box.title, 'Orvessa Night');
  assert.equal(box.text, question);
  assert.deepEqual([...box.buttons].sort(), [IDYES, IDNO], 'a Yes/No question');
  assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, 0, 'no screen window before the answer');
  assert.equal((await wintool(['button', box.hwnd, button])).code, 0);
}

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

const desktop = async (name) => (await wintool(['desktop', name]))[0];

// After Yes: exit code 0, the log holds only start lines (the run's and the elevated copy's),
// so no screen window was made; the copy is in place and chosen; the settings page was asked for.
async function expectInstalled(run, temp, bytes) {
  assert.equal((await run.exited).exit, 0);
  const lines = texts(temp.readHostLog());
  assert.ok(lines.every((t) => t.startsWith('args ')), lines.join('\n'));
  assert.match(lines[0], /, "\/S"\] /);
  assert.ok(lines.slice(1).every((t) => t.includes('"/install-system"]')), lines.join('\n'));

  const chosen = await desktop('SCRNSAVE.EXE');
  const [where, target] = Object.entries(targets).find(([, t]) => t.win === chosen.value) ?? [];
  assert.ok(target, `SCRNSAVE.EXE names an installed copy: ${JSON.stringify(chosen)}`);
  assert.equal(chosen.type, REG_SZ);
  assert.ok(readFileSync(target.unix).equals(bytes), `the copy at ${target.win} is this version`);
  assert.ok(!existsSync(target.unix + ZONE), 'no download mark on the installed copy');
  assert.deepEqual(await desktop('ScreenSaveActive'), { type: REG_SZ, value: '1' });
  const calls = existsSync(controlCalls) ? readFileSync(controlCalls, 'utf8').split('\n').filter(Boolean) : [];
  assert.equal(calls.length, 1, calls.join('\n'));
  assert.match(calls[0], /control\.exe"? desk\.cpl,,@screensaver$/i);
  if (where === 'system') assert.ok(!existsSync(targets.user.unix), 'no per-user copy beside the system copy');
  return { where, ...target };
}

// Opens a download of `bytes`, answers Yes to `question` and checks the install.
async function installWithYes(temp, runs, bytes, question) {
  const run = await open(download(temp, bytes), temp);
  runs.push(run);
  await answer(run, question, IDYES);
  return expectInstalled(run, temp, bytes);
}

async function withTemp(body) {
  const temp = makeTempDir();
  const runs = [];
  rmSync(controlCalls, { force: true });
  try {
    await body(temp, runs);
  } finally {
    for (const run of runs) await run.stop();
    temp.cleanup();
  }
}

const oldCopies = (file) => readdirSync(dirname(file)).filter((name) => /^OrvessaNight\.scr\.old-\d+$/.test(name));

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

test('Yes installs the copy, chooses it and asks for the settings page without running', (t) =>
  withTemp(async (temp, runs) => {
    installed = await installWithYes(temp, runs, build, INSTALL_QUESTION);
    if (installed.where === 'user') assert.ok(!existsSync(targets.system.unix), 'the elevated copy failed');
    t.diagnostic(`installed ${installed.where === 'system' ? 'by the elevated copy into the system folder' : 'for the user'}`);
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
    // A mark that an earlier copy of the installed file kept; the update drops it.
    writeFileSync(installed.unix + ZONE, DOWNLOAD_MARK);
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
      assert.equal(texts(temp.readHostLog()).length, 2, 'the elevated copy ran and failed');
    } finally {
      await wintool(['kill', held.pid]);
      await holder.done;
    }
    assert.ok(readFileSync(targets.system.unix).equals(systemBefore), 'the system copy untouched');
    assert.deepEqual(oldCopies(targets.system.unix), []);

    // Once the elevated copy works again, the per-user copy goes.
    rmSync(temp.logPath);
    rmSync(controlCalls, { force: true });
    const again = await installWithYes(temp, runs, rebuilt(2), UPDATE_QUESTION);
    assert.equal(again.where, installed.where, 'as the first install went');
    if (again.where === 'system') assert.ok(!existsSync(targets.user.unix), 'the per-user copy was removed');
  }));
