// What the elevated copy runs and installs, under Wine in a fresh prefix of its own: only the
// program the user said Yes to, found by its identity and checked byte for byte. Crafted copies
// are refused with their reason, a copy swapped in during the question never runs elevated, the
// worker writes nothing where TEMP points, two installs at once leave one whole copy, a copy in
// the old per-user folder gives way, and a choice that cannot be written turns no screen saver on.
// Signed copies have a file of their own (install_signed.test.mjs). The tests follow one
// another: each starts from what the one before it installed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  IDOK, IDYES, INSTALL_QUESTION, REG_SZ, UPDATE_QUESTION, answer, build, controlCalls, desktop, download,
  installWithYes, leftovers, messageBox, open, rebuilt, sections, system32, targets, withTemp,
} from './offer.mjs';
import { delay, launch, paths, texts, windowsOf, winPath, wintool } from '../wine/harness.mjs';

const planted = join(paths.buildDir, 'wine-helpers', 'plnt2.dll');
const FAILED = 'Orvessa Night could not be installed.';

// Answers Yes and then the error box; the process ends with exit code 0.
async function yesThenFailure(run, question) {
  await answer(run, question, IDYES);
  const box = await messageBox(run.pid, run);
  assert.equal(box.text, FAILED);
  await wintool(['button', box.hwnd, IDOK]);
  assert.equal((await run.exited).exit, 0);
}

const installLines = (temp) => texts(temp.readHostLog()).filter((t) => t.startsWith('install: '));

test('Yes installs this build into the system folder', () =>
  withTemp(async (temp, runs) => {
    const installed = await installWithYes(temp, runs, build, INSTALL_QUESTION);
    assert.equal(installed.where, 'system');
  }));

// Each is this build with a change the old check of the file let through: a byte of the manifest,
// 16 bytes of the writable data section, a megabyte appended.
test('crafted copies are refused with their reason, and nothing is installed or elevated', async () => {
  const manifestAt = build.indexOf('Never elevated by its manifest');
  assert.ok(manifestAt > 0);
  const data = sections(build).find((s) => s.name === '.data');
  assert.ok(data && data.rawSize >= 16);
  const crafts = [
    ['one byte of the manifest', (b) => (b[manifestAt] ^= 0x20), "install: the running program's own file differs from the program"],
    ['16 bytes of .data', (b) => b.fill(0x41, data.rawPointer + data.rawSize - 16, data.rawPointer + data.rawSize),
      "install: the running program's own file differs from the program"],
    ['a megabyte appended', null, "install: the running program's own file has bytes after the program"],
  ];
  for (const [name, change, reason] of crafts) {
    await withTemp(async (temp, runs) => {
      let bytes = Buffer.from(build);
      if (change) change(bytes);
      else bytes = Buffer.concat([build, Buffer.alloc(1 << 20, 0x5a)]);
      const run = await open(download(temp, bytes), temp);
      runs.push(run);
      await yesThenFailure(run, UPDATE_QUESTION);
      assert.deepEqual(installLines(temp), [reason], name);
      assert.equal(texts(temp.readHostLog()).filter((t) => t.startsWith('args ')).length, 1, `${name}: no elevated copy`);
      assert.ok(readFileSync(targets.system.unix).equals(build), `${name}: the system copy is this build`);
      assert.ok(!existsSync(targets.user.unix), `${name}: no per-user copy`);
      assert.deepEqual(await desktop('SCRNSAVE.EXE'), { type: REG_SZ, value: targets.system.win });
    });
  }
});

// Genuine but for one import: ole32.dll renamed to plnt2.dll, which the swapper plants beside it.
function craftedWithPlantedImport(bytes) {
  const idata = sections(bytes).find((s) => s.name === '.idata');
  const at = bytes.indexOf('ole32.dll', idata.rawPointer, 'latin1');
  assert.ok(at > 0 && at < idata.rawPointer + idata.rawSize, 'ole32.dll among the imports');
  const crafted = Buffer.from(bytes);
  crafted.write('plnt2.dll', at, 'latin1');
  return crafted;
}

test('a copy swapped in at the download path during the question never runs elevated', () =>
  withTemp(async (temp, runs) => {
    const newer = rebuilt(0);
    const crafted = craftedWithPlantedImport(newer);

    // The crafted copy does run, and with it the planted DLL, wherever it is started.
    const control = join(temp.dir, 'control');
    mkdirSync(control);
    writeFileSync(join(control, 'OrvessaNight.scr'), crafted);
    copyFileSync(planted, join(control, 'plnt2.dll'));
    const probe = await launch(winPath(join(control, 'OrvessaNight.scr')), ['/p', '1'], { temp, chosen: null });
    assert.equal((await probe.exited).exit, 0);
    assert.match(readFileSync(join(control, 'plnt2.dll.ran'), 'utf16le'), /\/p/, 'the planted DLL ran in the crafted copy');
    rmSync(temp.logPath, { force: true });

    const file = download(temp, newer);
    const run = await open(file, temp);
    runs.push(run);
    await messageBox(run.pid, run);
    // While the question is up another program renames the download and puts its copy there.
    renameSync(file.unix, file.unix + '.moved');
    writeFileSync(file.unix, crafted);
    copyFileSync(planted, join(dirname(file.unix), 'plnt2.dll'));
    const marker = join(dirname(file.unix), 'plnt2.dll.ran');

    // Wine keeps no current name for the loaded file: its own file cannot be found, so nothing
    // is elevated and nothing installed (on Windows the renamed file is found by its new name,
    // held, started elevated by that name and installed).
    await yesThenFailure(run, UPDATE_QUESTION);
    assert.ok(!existsSync(marker), `the planted DLL never ran: ${existsSync(marker) && readFileSync(marker, 'utf16le')}`);
    assert.deepEqual(installLines(temp), ["install: the running program's own file was not found"]);
    const system = readFileSync(targets.system.unix);
    assert.ok(system.equals(build) || system.equals(newer), 'the system copy is a genuine build');
    assert.ok(!system.equals(crafted));
    assert.ok(!existsSync(targets.user.unix), 'no per-user copy');
  }));

test('the worker started with TEMP naming the system folder writes nothing there', () =>
  withTemp(async (temp) => {
    const log = join(system32, 'orvessa-night.log');
    rmSync(log, { force: true });
    const newer = rebuilt(1);
    const file = download(temp, newer);
    const run = await launch(file.win, ['/install-system'], {
      env: { TEMP: 'C:\\windows\\system32', TMP: 'C:\\windows\\system32', ORVESSA_NIGHT_DEBUG: '' },
      chosen: null,
      timeoutMs: 60000,
    });
    assert.equal((await run.exited).exit, 0);
    assert.ok(!existsSync(log), 'no log in the system folder');
    assert.ok(readFileSync(targets.system.unix).equals(newer), 'and it installed');
  }));

// Presses OK on any box the run shows until it ends; the texts shown.
async function finish(run) {
  const shown = [];
  let ended = null;
  run.exited.then((e) => (ended = e));
  for (let i = 0; i < 600 && !ended; i++) {
    for (const box of await windowsOf('#32770', { pid: run.pid })) {
      if (box.visible && box.text && !shown.includes(box.text)) {
        shown.push(box.text);
        await wintool(['button', box.hwnd, IDOK]);
      }
    }
    await delay(100);
  }
  assert.ok(ended, 'the run ended');
  assert.equal(ended.exit, 0);
  return shown;
}

test('two installs at once leave one whole installed copy that SCRNSAVE.EXE names', () =>
  withTemp(async (first, runs) =>
    withTemp(async (second) => {
      const builds = [rebuilt(2), rebuilt(3)];
      const opened = [];
      for (const [i, temp] of [first, second].entries()) {
        const run = await open(download(temp, builds[i]), temp);
        runs.push(run);
        const box = await messageBox(run.pid, run);
        assert.equal(box.text, UPDATE_QUESTION);
        opened.push({ run, box });
      }
      // Both answered at once.
      await Promise.all(opened.map(({ box }) => wintool(['button', box.hwnd, IDYES])));
      const shown = await Promise.all(opened.map(({ run }) => finish(run)));
      assert.ok(
        shown.flat().every((t) => t === 'Orvessa Night is being installed already. Try again when that is done.'),
        JSON.stringify(shown),
      );
      const chosen = await desktop('SCRNSAVE.EXE');
      const target = Object.values(targets).find((t) => t.win === chosen.value);
      assert.ok(target && existsSync(target.unix), `SCRNSAVE.EXE names an existing copy: ${JSON.stringify(chosen)}`);
      const bytes = readFileSync(target.unix);
      assert.ok(builds.some((b) => bytes.equals(b)), 'the copy is one of the two builds, whole');
      assert.deepEqual(leftovers(targets.system.unix), []);
      if (existsSync(dirname(targets.user.unix))) assert.deepEqual(leftovers(targets.user.unix), []);
    })));

test('an install that finds a copy in the old per-user folder moves the choice and removes that copy and folder', () =>
  withTemp(async (temp, runs) => {
    mkdirSync(dirname(targets.oldUser.unix), { recursive: true });
    writeFileSync(targets.oldUser.unix, build);
    writeFileSync(`${targets.oldUser.unix}.old-12`, build.subarray(0, 4096));
    rmSync(controlCalls, { force: true });
    const installed = await installWithYes(temp, runs, rebuilt(5), UPDATE_QUESTION, { chosen: targets.oldUser.win });
    assert.equal(installed.where, 'system');
    assert.ok(!existsSync(dirname(targets.oldUser.unix)), 'the old folder is gone');
  }));

// Last: it leaves the probe as the system copy. The probe's own writes of SCRNSAVE.EXE fail.
test('a choice that cannot be written leaves ScreenSaveActive as it was', () =>
  withTemp(async (temp, runs) => {
    const setActive = (value) =>
      spawnSync('wine', ['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'ScreenSaveActive', '/d', value, '/f'], {
        stdio: 'ignore',
        timeout: 60000,
      });
    setActive('0');
    assert.deepEqual(await desktop('ScreenSaveActive'), { type: REG_SZ, value: '0' });
    const before = await desktop('SCRNSAVE.EXE');
    const probe = readFileSync(join(paths.buildDir, 'OrvessaNightChoiceProbe.scr'));
    const run = await open(download(temp, probe), temp, { env: { ORVESSA_TEST_CHOICE_FAILS: '1' } });
    runs.push(run);
    await answer(run, UPDATE_QUESTION, IDYES);
    const box = await messageBox(run.pid, run);
    assert.equal(box.text, 'Orvessa Night could not be chosen as the screen saver.');
    await wintool(['button', box.hwnd, IDOK]);
    assert.equal((await run.exited).exit, 0);
    assert.ok(readFileSync(targets.system.unix).equals(probe), 'installed, only not chosen');
    assert.deepEqual(await desktop('SCRNSAVE.EXE'), before, 'SCRNSAVE.EXE as it was');
    assert.deepEqual(await desktop('ScreenSaveActive'), { type: REG_SZ, value: '0' }, 'no screen saver turned on');
  }));
