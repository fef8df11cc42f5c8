// What the install tests share: the targets in their fresh prefix, a download with its mark, the
// question and its answer, and the check of a finished install. Imported before the Wine harness
// through fresh_prefix.mjs, which makes the prefix.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { prefix, system32 } from './fresh_prefix.mjs';
import { sections } from './release_copies.mjs';
import { delay, launch, makeTempDir, paths, texts, windowsOf, winPath, wintool } from '../wine/harness.mjs';

export const IDYES = 6;
export const IDNO = 7;
export const IDOK = 1;
export const REG_SZ = 1;
export const INSTALL_QUESTION =
  'Use Orvessa Night as your screen saver?\n\nWindows will ask for permission to add it to the screen saver list. ' +
  'Choose No to just watch it now.';
export const UPDATE_QUESTION =
  'Update Orvessa Night to this version?\n\nWindows will ask for permission. Choose No to just watch it now.';
export const ZONE = ':Zone.Identifier';
export const DOWNLOAD_MARK = '[ZoneTransfer]\r\nZoneId=3\r\n';

const user = userInfo().username;
export { prefix, system32, sections };
export const targets = {
  system: { win: 'C:\\windows\\system32\\OrvessaNight.scr', unix: join(system32, 'OrvessaNight.scr') },
  user: {
    win: `C:\\users\\${user}\\AppData\\Local\\Programs\\OrvessaNight\\OrvessaNight.scr`,
    unix: join(prefix, 'drive_c', 'users', user, 'AppData', 'Local', 'Programs', 'OrvessaNight', 'OrvessaNight.scr'),
  },
  // Where earlier versions put the per-user copy.
  oldUser: {
    win: `C:\\users\\${user}\\AppData\\Local\\Programs\\Orvessa Night\\OrvessaNight.scr`,
    unix: join(prefix, 'drive_c', 'users', user, 'AppData', 'Local', 'Programs', 'Orvessa Night', 'OrvessaNight.scr'),
  },
};
export const controlCalls = join(system32, 'control.exe.calls');
export const build = readFileSync(paths.scr);

// Stamps changed bytes as the build's post-link step does: a genuine build of those bytes.
export function restamp(bytes) {
  const slot = sections(bytes).find((s) => s.name === '.orvdig');
  assert.ok(slot, 'a digest slot');
  const out = Buffer.from(bytes);
  out.fill(0, slot.rawPointer + 16, slot.rawPointer + 56);
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-stamp-'));
  try {
    const file = join(dir, 'program.scr');
    writeFileSync(file, out);
    const stamped = spawnSync(join(paths.buildDir, 'build-tools', 'stamp_digest'), [file], { encoding: 'utf8' });
    assert.equal(stamped.status, 0, stamped.stderr);
    return readFileSync(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The same program rebuilt: one letter of its DOS stub in the other case, stamped anew.
export function rebuilt(letter) {
  const bytes = Buffer.from(build);
  const at = bytes.indexOf('This program cannot be run in DOS mode');
  assert.ok(at > 0);
  bytes[at + letter] ^= 0x20;
  return restamp(bytes);
}

// The file as a browser leaves it in a downloads folder, with its download mark (Wine keeps a
// file's streams as files beside it, named as the stream's path).
export function download(temp, bytes = build) {
  const folder = join(temp.dir, 'downloads');
  mkdirSync(folder, { recursive: true });
  const unix = join(folder, 'OrvessaNight.scr');
  writeFileSync(unix, bytes);
  writeFileSync(unix + ZONE, DOWNLOAD_MARK);
  return { unix, win: winPath(unix) };
}

// Opens a file as Windows does, with `chosen` named in SCRNSAVE.EXE first (null: left as it is).
export async function open(file, temp, { env = {}, chosen = null } = {}) {
  // The cursor rests where it is before the input watcher takes its start point.
  await wintool(['move', 640, 512]);
  await delay(300);
  return launch(file.win, ['/S'], { temp, env: { ORVESSA_NIGHT_DEBUG: '', ...env }, chosen, timeoutMs: 90000 });
}

// The message box of a process once its caption and text are set; with the run given, a run
// that ends without one fails at once.
export async function messageBox(pid, run = null) {
  let ended = false;
  run?.exited.then(() => (ended = true));
  for (let i = 0; i < 100; i++) {
    const boxes = await windowsOf('#32770', { pid, min: 1, waitMs: run ? 1000 : 20000 });
    if (ended) assert.fail(`process ${pid} ended without a message box: ${JSON.stringify(await run.exited)}`);
    if (boxes.length === 1 && boxes[0].visible && boxes[0].title !== '') return boxes[0];
    await delay(100);
  }
  assert.fail(`no message box from process ${pid}`);
}

export async function answer(run, question, button) {
  const box = await messageBox(run.pid, run);
  assert.equal(box.title, 'Orvessa Night');
  assert.equal(box.text, question);
  assert.deepEqual([...box.buttons].sort(), [IDYES, IDNO], 'a Yes/No question');
  assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, 0, 'no screen window before the answer');
  assert.equal((await wintool(['button', box.hwnd, button])).code, 0);
}

export const desktop = async (name) => (await wintool(['desktop', name]))[0];

export const controlCallList = () =>
  existsSync(controlCalls) ? readFileSync(controlCalls, 'utf8').split('\n').filter(Boolean) : [];

// The settings page asked for once, by its full path in the system folder (never by a bare name
// looked up from a downloads folder).
export function expectSettingsPageOpened() {
  const calls = controlCallList();
  assert.equal(calls.length, 1, calls.join('\n'));
  assert.match(calls[0], /^"?C:\\windows\\system32\\control\.exe"? desk\.cpl,,@screensaver$/i);
}

// After Yes: exit code 0, the log holds only the run's start line and the install's own, so no
// screen window was made and the elevated copy wrote nothing; the copy is in place and chosen;
// the settings page was asked for.
export async function expectInstalled(run, temp, bytes) {
  assert.equal((await run.exited).exit, 0);
  const lines = texts(temp.readHostLog());
  const starts = lines.filter((t) => t.startsWith('args '));
  assert.ok(lines.every((t) => t.startsWith('args ') || t.startsWith('install: ')), lines.join('\n'));
  assert.equal(starts.length, 1, lines.join('\n'));
  assert.match(starts[0], /, "\/S"\] /);

  const chosen = await desktop('SCRNSAVE.EXE');
  const [where, target] = Object.entries(targets).find(([, t]) => t.win === chosen.value) ?? [];
  assert.ok(target, `SCRNSAVE.EXE names an installed copy: ${JSON.stringify(chosen)}`);
  assert.equal(chosen.type, REG_SZ);
  assert.ok(readFileSync(target.unix).equals(bytes), `the copy at ${target.win} is this version`);
  assert.ok(!existsSync(target.unix + ZONE), 'no download mark on the installed copy');
  assert.deepEqual(await desktop('ScreenSaveActive'), { type: REG_SZ, value: '1' });
  expectSettingsPageOpened();
  if (where === 'system') assert.ok(!existsSync(targets.user.unix), 'no per-user copy beside the system copy');
  assert.ok(!existsSync(targets.oldUser.unix), 'no copy in the old per-user folder');
  return { where, ...target };
}

// Opens a download of `bytes`, answers Yes to `question` and checks the install.
export async function installWithYes(temp, runs, bytes, question, options = {}) {
  const run = await open(download(temp, bytes), temp, options);
  runs.push(run);
  await answer(run, question, IDYES);
  return expectInstalled(run, temp, bytes);
}

export async function withTemp(body) {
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

// The names in a target's folder (none where the folder is gone).
const namesBeside = (file) => (existsSync(dirname(file)) ? readdirSync(dirname(file)) : []);
export const oldCopies = (file) => namesBeside(file).filter((name) => /^OrvessaNight\.scr\.old-\d+$/.test(name));
// Old copies and unfinished new ones.
export const leftovers = (file) => namesBeside(file).filter((name) => /^OrvessaNight\.scr\.(old|new)-\d+$/.test(name));
