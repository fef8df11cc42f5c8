// Smoke test of the built screen saver with a real page runtime: on Windows the installed
// WebView2 runtime, elsewhere Wine with the project's stand-in runtime in a fresh prefix.
//
//   node tests/smoke/smoke.mjs [--build DIR] [--out DIR] [--seconds N] [--prefix DIR]
//
//   --build    the Windows build folder with OrvessaNight.scr and wine-helpers/wintool.exe
//              (default: $ORVESSA_BUILD_DIR, else build/windows)
//   --out      where the runs' debug logs and this report are kept (default: build/smoke)
//   --seconds  how long each run lasts: ORVESSA_NIGHT_QUIT_AFTER of the full-screen run, and the
//              life of the preview's parent window (default: 10)
//   --prefix   under Wine: the prefix made afresh for the test (default: <build>/wineprefix-smoke)
//
// The screen saver is copied as the per-user installed copy (%LOCALAPPDATA%\Programs\OrvessaNight\
// OrvessaNight.scr) with LOCALAPPDATA and TEMP pointing into a temporary folder, so it runs
// at once, without the install offer, and leaves the machine's own settings untouched. It runs
// with /s and then with /p into a window of its own, each with ORVESSA_NIGHT_DEBUG set. Then the
// debug log must show a window line for every monitor (one for the preview), the page's own debug
// report for every page (sent by the page through the page bridge: the document loaded, ran and
// talked back), a renderer line for every page, and the lines of the end of a run; the exit code must be 0; and no process of the
// run's tree (the browser's processes) may be left. Prints every check; exits 1 on any miss.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { endOfRun, leftovers, matchReports, pageReports, parseLog, processKey, rendererLines, snapshotEntry, treeOf, windowLines } from './checks.mjs';
import { makeTools } from './tools.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const { values: options } = parseArgs({
  options: {
    build: { type: 'string', default: process.env.ORVESSA_BUILD_DIR || join(repo, 'build', 'windows') },
    out: { type: 'string', default: join(repo, 'build', 'smoke') },
    seconds: { type: 'string', default: '10' },
    prefix: { type: 'string' },
  },
});
const buildDir = resolve(options.build);
const outDir = resolve(options.out);
const seconds = Number(options.seconds);
const scr = join(buildDir, 'OrvessaNight.scr');
const wintoolExe = join(buildDir, 'wine-helpers', 'wintool.exe');
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const report = [];
let misses = 0;
function say(text) {
  console.log(text);
  report.push(text);
}
function check(ok, what, detail = '') {
  if (!ok) misses++;
  say(`  ${ok ? 'ok  ' : 'MISS'}  ${what}${detail === '' ? '' : ': ' + detail}`);
}

function windowsPlatform() {
  return {
    name: 'Windows, the installed WebView2 runtime',
    viaWine: false,
    browserExe: 'msedgewebview2.exe',
    toWin: (path) => path,
    runEnv: () => ({}),
    browserIds: null,
  };
}

// Follows the run's process tree while it runs; then waits (a while) for the tree to be gone.
async function watchTree(tools, run) {
  const seen = new Map();
  let root = null;
  let ended = false;
  run.exited.then(() => (ended = true));
  while (!ended) {
    const snapshot = (await tools.snapshot()).map(snapshotEntry);
    root ??= snapshot.find((e) => e.pid === run.pid) ?? null;
    if (root) for (const e of treeOf(snapshot, root)) seen.set(processKey(e), e);
    await delay(250);
  }
  root ??= { pid: run.pid, created: 0n };
  let left = [];
  for (let tries = 0; tries < 20; tries++) {
    left = leftovers((await tools.snapshot()).map(snapshotEntry), root, seen);
    if (left.length) {
      const [alive] = await tools.tool(['alive', ...left.map((e) => e.pid)]);
      left = left.filter((e) => alive?.[e.pid]);
    }
    if (!left.length) break;
    await delay(500);
  }
  // Reported below; ended here, so that the test leaves nothing running.
  if (left.length) await tools.tool(['kill', ...left.map((e) => e.pid)]);
  return { seen: [...seen.values()], left };
}

// One run of the installed copy; returns what it did and wrote.
async function runOnce(tools, platform, { label, args, dir, local, installed }) {
  mkdirSync(dir, { recursive: true });
  const env = {
    TEMP: platform.toWin(dir),
    TMP: platform.toWin(dir),
    LOCALAPPDATA: platform.toWin(local),
    ORVESSA_NIGHT_DEBUG: '1',
    ORVESSA_NIGHT_QUIT_AFTER: String(seconds),
    ...platform.runEnv(dir),
  };
  const run = await tools.launch(platform.toWin(installed), args, env, (seconds + 90) * 1000);
  const [end, tree] = await Promise.all([run.exited, watchTree(tools, run)]);
  const logPath = join(dir, 'orvessa-night.log');
  const logText = existsSync(logPath) ? readFileSync(logPath, 'utf8') : '';
  writeFileSync(join(outDir, `${label}.log`), logText);
  return { pid: run.pid, end, tree, log: parseLog(logText), browserIds: platform.browserIds?.(dir) ?? null };
}

// `expect` checks the window lines and gives each the monitors its page's screen may be.
function checkRun(platform, result, { preview, expect }) {
  const { end, log, tree } = result;
  check(end.exit === 0, 'exit code 0', end.timeout ? 'the run did not end in time' : `exit code ${end.exit} after ${end.ms} ms`);
  if (log.length === 0) check(false, 'debug log', 'nothing was written');

  const windows = expect(windowLines(log));
  for (const [i, match] of matchReports(windows, pageReports(log)).entries()) {
    check(!match.missing, `page report for window ${i + 1} (${match.window.text})`, match.missing ?? match.text);
  }

  // Every page says what it draws with at its start (it cannot be told apart from another's).
  const renderers = rendererLines(log);
  const odd = renderers.filter((r) => r.problem);
  check(renderers.length >= windows.length && odd.length === 0, `renderer lines, one for each of ${windows.length} pages`,
    odd.length ? odd.map((r) => `${r.text}: ${r.problem}`).join('; ') : renderers.map((r) => r.text).join(' | ') || 'none arrived');

  const ending = endOfRun(log, { preview });
  check(!ending.problem, preview ? 'end of the preview' : 'end of the run', [ending.problem, ending.lines.join(' | ')].filter(Boolean).join('; seen: '));

  const browsers = tree.seen.filter((e) => e.exe.toLowerCase() === platform.browserExe);
  check(browsers.length > 0, `${platform.browserExe} in the run's process tree`,
    browsers.length ? browsers.map((e) => e.pid).join(', ') : `none among ${tree.seen.map((e) => `${e.exe} ${e.pid}`).join(', ') || 'no process'}`);
  if (result.browserIds) {
    const pids = new Set(browsers.map((e) => e.pid));
    check(result.browserIds.length > 0 && result.browserIds.every((id) => pids.has(id)), 'the stand-in browser reported to the host is that process',
      `reported ${result.browserIds.join(', ') || 'none'}`);
  }
  check(tree.left.length === 0, 'no process of the run left',
    tree.left.length ? tree.left.map((e) => `${e.exe} ${e.pid}`).join(', ') : `${tree.seen.length} seen, all gone`);
}

async function main() {
  for (const file of [scr, wintoolExe]) if (!existsSync(file)) throw new Error(`${file} is missing: build first`);
  mkdirSync(outDir, { recursive: true });
  let platform;
  if (process.platform === 'win32') {
    platform = windowsPlatform();
  } else {
    const { prepareWine } = await import('./wine.mjs');
    platform = await prepareWine({ buildDir, prefix: resolve(options.prefix ?? join(buildDir, 'wineprefix-smoke')) });
  }
  const tools = makeTools(wintoolExe, { viaWine: platform.viaWine });
  say(`Orvessa Night smoke test of ${scr}`);
  say(`on ${platform.name}`);

  const root = mkdtempSync(join(tmpdir(), 'orvessa-smoke-'));
  const local = join(root, 'local');
  const installed = join(local, 'Programs', 'OrvessaNight', 'OrvessaNight.scr');
  mkdirSync(dirname(installed), { recursive: true });
  copyFileSync(scr, installed);
  say(`installed for this user as ${platform.toWin(installed)}`);
  try {
    const monitors = (await tools.tool(['monitors', '--physical'])).filter((l) => 'rect' in l);
    const size = ([left, top, right, bottom]) => `${right - left}x${bottom - top}`;
    const screenOf = ({ rect: [left, top, right, bottom] }) => [right - left, bottom - top];
    say(`monitors: ${monitors.map((m) => `${size(m.rect)} at ${m.rect[0]},${m.rect[1]}`).join('; ') || 'none'}`);

    say(`\nfull-screen run: /s, ending after ${seconds} s`);
    const full = await runOnce(tools, platform, { label: 'full-screen', args: ['/s'], dir: join(root, 'full-screen'), local, installed });
    // A full-screen window covers its monitor: its page's screen is that monitor (or, where
    // monitors overlap, as on a test display, one that contains it).
    const contains = (outer, inner) => outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] && outer[3] >= inner[3];
    checkRun(platform, full, { preview: false, expect: (windows) => {
      check(monitors.length > 0, 'at least one monitor', String(monitors.length));
      for (const [i, m] of monitors.entries()) {
        const w = windows[i];
        check(w && !w.preview && `${w.width}x${w.height}` === size(m.rect), `window line for monitor ${i + 1} (${size(m.rect)})`, w?.text ?? 'none');
      }
      if (windows.length > monitors.length) check(false, 'no other window lines', windows.slice(monitors.length).map((w) => w.text).join(' | '));
      return windows.map((w, i) => ({ ...w, screens: monitors.filter((m) => monitors[i] && contains(m.rect, monitors[i].rect)).map(screenOf) }));
    } });

    say(`\npreview: /p into a window of its own that closes after ${seconds} s`);
    const parent = tools.start(['parent', seconds * 1000, 3000], (seconds + 120) * 1000);
    const made = await parent.waitFor((l) => 'hwnd' in l, 60000);
    if (!made) {
      check(false, 'a parent window for the preview', 'wintool made none');
    } else {
      const preview = await runOnce(tools, platform, {
        label: 'preview', args: ['/p', String(made.hwnd)], dir: join(root, 'preview'), local, installed,
      });
      await parent.done;
      checkRun(platform, preview, { preview: true, expect: (windows) => {
        check(windows.length === 1 && windows[0].preview, 'one window line of a preview', windows.map((w) => w.text).join(' | ') || 'none');
        return windows.map((w) => ({ ...w, screens: monitors.map(screenOf) }));
      } });
    }
  } finally {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 500 });
    } catch (error) {
      say(`(the temporary folder ${root} could not be removed: ${error.message})`);
    }
  }
  say(`\ndebug logs kept in ${outDir}`);
  say(misses ? `smoke test FAILED: ${misses} missed` : 'smoke test passed');
  writeFileSync(join(outDir, 'smoke.txt'), report.join('\n') + '\n');
  return misses ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(`smoke test could not run: ${error.message}`);
    process.exit(2);
  },
);
