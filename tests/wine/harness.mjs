// Shared harness for tests that run the Windows build under Wine (node:test drivers).
//
// Environment: scripts/test-windows.sh sources scripts/wine-env.sh (DISPLAY, WINEPREFIX,
// WINEDEBUG, WINEDLLOVERRIDES) and CTest sets ORVESSA_BUILD_DIR to the Windows build folder.
//
// Wine takes TEMP and TMP from the prefix's registry, not from the Unix environment, so every
// program under test is started through the helper `wintool.exe run`, which sets the chosen
// variables inside Windows and then starts the program. What it offers:
//
//   paths                   scr (OrvessaNight.scr), probe (the tree probe build), wintool, buildDir
//   winPath(unix)           the Z: drive path of a Unix path
//   makeTempDir()           a private temporary folder { dir, winDir, logPath, readLog(),
//                           readHostLog() (without the page layer's lines), cleanup() }
//   isPageLine(text)        whether a log text is one that the page layer writes
//   launch(exe, args, opt)  starts exe under Wine: opt.env (object; null value = unset), opt.temp
//                           (from makeTempDir), opt.timeoutMs (the helper terminates the program
//                           then), opt.chosen (the Windows path written to "SCRNSAVE.EXE" first;
//                           by default exe itself, so that a full-screen run starts at once as
//                           it does for the user's chosen screen saver; null leaves the value
//                           alone). Returns { pid, exited } once the Windows process ID is known;
//                           `exited` resolves to { exit, ms, cpu_ms, peak_working_set,
//                           peak_private } or { timeout: true }; stop() kills it if still running.
//   wintool(args, opt)      runs one helper command; resolves to its JSON lines (array)
//   windowsOf(cls, opt)     top-level windows of a class: opt.pid, opt.min, opt.waitMs
//   waitForLog(temp, pred, ms)  polls the debug log until pred(lines) is true; returns lines
//   parseLog(text)          [{ tick, text, raw }] per line; a line without a tick has tick null
//   startTool(args, opt)    starts one long helper command: { lines, done, waitFor(pred, ms), stop() }
//   delay(ms)
//   keyEndsTheRun(temp, run, opt)  presses a key (after opt.settleMs) and checks that the run exits
//                           with code 0 and starts leaving within 1 s of it; returns the log
//   pointer(x, y)           moves the X server's pointer there, as a mouse does: Wine takes the
//                           motion event's place and time together. (A cursor warp by a Windows
//                           program, wintool's move, can reach Wine's last-input time a poll
//                           before its new place, which a running input watcher takes for a key.)
//
// Every child process has a time limit; nothing is left running when a test ends. While a test
// file runs, one idle helper process keeps the Wine server and its desktop up: otherwise the
// server shuts down between two programs and each start meets a fresh desktop (slower, and the
// cursor state of a fresh desktop differs). The helper holds a hidden window, so that Wine's
// desktop process (explorer.exe) is its child: started by a screen saver under test instead, it
// would be one of that run's descendants, ended with it. The server is started by a helper
// without pipes: a server (and its service processes) started by a piped helper would hold that
// pipe open, and the test, or CTest reading the test's output, would wait for it forever.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseLog } from './log.mjs';

const buildDir = process.env.ORVESSA_BUILD_DIR;
if (!buildDir) throw new Error('ORVESSA_BUILD_DIR is not set (run through CTest)');

export const paths = {
  buildDir,
  scr: join(buildDir, 'OrvessaNight.scr'),
  probe: join(buildDir, 'OrvessaNightTreeProbe.scr'),
  wintool: join(buildDir, 'wine-helpers', 'wintool.exe'),
};

spawnSync('wine', [paths.wintool, 'ps'], { stdio: 'ignore', timeout: 60000 });
const anchor = spawn('wine', [paths.wintool, 'anchor', '900'], { stdio: 'ignore' });
anchor.unref(); // does not keep the test process alive; ended with it
process.on('exit', () => anchor.kill('SIGKILL'));
// No test starts before the desktop runs.
for (let tries = 0; tries < 100; tries++) {
  const ps = spawnSync('wine', [paths.wintool, 'ps'], { encoding: 'utf8', timeout: 60000 }).stdout || '';
  if (/"exe":"explorer\.exe"/i.test(ps)) break;
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
}

export { parseLog };

export const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `check` every 100 ms until it gives something truthy, which it returns; fails the test
// with "`what` within `ms` ms" when nothing came.
export async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`${what} within ${ms} ms`);
    await delay(100);
  }
}

export function pointer(x, y) {
  const moved = spawnSync('xdotool', ['mousemove', String(x), String(y)], { stdio: 'ignore', timeout: 10000 });
  if (moved.status !== 0) throw new Error(`xdotool mousemove ${x} ${y} failed`);
}

export function winPath(unixPath) {
  return 'Z:' + unixPath.replace(/\//g, '\\');
}

// The lines that page hosting writes ("window WxH dpi D preview B" per page, "page: ..." for page
// messages); host tests leave them out, as their place depends on how fast pages come up.
export const isPageLine = (text) => /^window \d+x\d+ dpi \d+ preview (true|false)$/.test(text) || text.startsWith('page: ');

export function makeTempDir() {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-wine-'));
  const logPath = join(dir, 'orvessa-night.log');
  return {
    dir,
    winDir: winPath(dir),
    logPath,
    logExists: () => existsSync(logPath),
    readLog: () => (existsSync(logPath) ? parseLog(readFileSync(logPath, 'utf8')) : []),
    readHostLog: () => (existsSync(logPath) ? parseLog(readFileSync(logPath, 'utf8')) : []).filter((l) => !isPageLine(l.text)),
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// `errors` keeps the tail of Wine's own messages on standard error, for a helper that ends
// without saying why.
function wine(args, timeoutMs) {
  const child = spawn('wine', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  let tail = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (tail = (tail + chunk).slice(-2000)));
  return { child, killer, errors: () => tail.trim() };
}

// Splits a stream into JSON lines and hands each to `onLine`.
function jsonLines(stream, onLine) {
  let buffer = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    buffer += chunk;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).trim();
      buffer = buffer.slice(nl + 1);
      if (line.startsWith('{')) onLine(JSON.parse(line));
    }
  });
}

export function wintool(args, { timeoutMs = 20000 } = {}) {
  return new Promise((resolve, reject) => {
    const { child, killer } = wine([paths.wintool, ...args.map(String)], timeoutMs);
    const lines = [];
    jsonLines(child.stdout, (line) => lines.push(line));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      if (signal) reject(new Error(`wintool ${args.join(' ')}: killed after ${timeoutMs} ms`));
      else resolve(Object.assign(lines, { code }));
    });
  });
}

export function launch(exe, args = [], { env = {}, temp = null, timeoutMs = 20000, chosen = undefined } = {}) {
  const envArgs = [];
  if (chosen === undefined) chosen = exe.startsWith('/') ? winPath(exe) : exe;
  if (chosen !== null) envArgs.push('--chosen', chosen);
  const all = { ...(temp ? { TEMP: temp.winDir, TMP: temp.winDir } : {}), ...env };
  for (const [name, value] of Object.entries(all)) {
    if (value === null) envArgs.push('--unset', name);
    else envArgs.push('--env', `${name}=${value}`);
  }
  // Variables the test runner itself may carry would leak into the program; the switches under
  // test are always given explicitly.
  for (const name of ['ORVESSA_NIGHT_DEBUG', 'ORVESSA_NIGHT_QUIT_AFTER']) {
    if (!(name in all)) envArgs.push('--unset', name);
  }
  const command = [paths.wintool, 'run', '--timeout', String(timeoutMs), ...envArgs, '--', exe, ...args];
  // A helper that says nothing at all ended before it started the program (under load, Wine has
  // been seen to lose one so); it is tried once more, with what Wine printed shown.
  return runHelper(exe, command, timeoutMs).catch((e) => {
    if (!e.silent) throw e;
    console.error(`${e.message}; trying once more`);
    return runHelper(exe, command, timeoutMs);
  });
}

function runHelper(exe, command, timeoutMs) {
  return new Promise((resolve, reject) => {
    const { child, killer, errors } = wine(command, timeoutMs + 15000);
    let pid = null;
    let said = false;
    let resolveExit;
    const exited = new Promise((r) => (resolveExit = r));
    jsonLines(child.stdout, (line) => {
      said = true;
      if ('pid' in line) {
        pid = line.pid;
        let ended = false;
        exited.then(() => (ended = true));
        // For finally blocks: ends the program if it still runs.
        const stop = async () => {
          if (!ended) await wintool(['kill', pid]).catch(() => {});
        };
        resolve({ pid, exited, stop });
      } else if ('exit' in line || 'timeout' in line) {
        resolveExit(line);
      } else if ('error' in line) {
        reject(new Error(line.error));
      }
    });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(killer);
      resolveExit({ timeout: true, helperEnded: true });
      if (pid === null) {
        const how = signal ? `signal ${signal}` : `code ${code}`;
        const tail = errors();
        const error = new Error(`launch ${exe}: the helper ended (${how}) without starting it${tail ? `\n${tail}` : ''}`);
        error.silent = !said;
        reject(error);
      }
    });
  });
}

export async function windowsOf(cls, { pid = 0, min = 0, waitMs = 0 } = {}) {
  const args = ['windows', cls, '--min', min, '--wait', waitMs];
  if (pid) args.push('--pid', pid);
  return wintool(args, { timeoutMs: waitMs + 20000 });
}

export async function waitForLog(temp, predicate, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const lines = temp.readLog();
    if (predicate(lines)) return lines;
    if (Date.now() > until) return lines;
    await delay(50);
  }
}

// A long-running helper command whose JSON lines are watched as they come:
// { lines, waitFor(pred, ms) -> line, done -> code }.
export function startTool(args, { timeoutMs = 30000 } = {}) {
  const { child, killer } = wine([paths.wintool, ...args.map(String)], timeoutMs);
  const lines = [];
  const waiters = [];
  jsonLines(child.stdout, (line) => {
    lines.push(line);
    for (const w of [...waiters]) {
      if (w.pred(line)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(line);
      }
    }
  });
  const done = new Promise((resolve) =>
    child.on('close', (code) => {
      clearTimeout(killer);
      resolve(code);
    }),
  );
  return {
    lines,
    done,
    // Ends it now, as its time limit would.
    stop() {
      child.kill('SIGKILL');
      return done;
    },
    waitFor(pred, ms = 15000) {
      const seen = lines.find(pred);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        setTimeout(() => {
          const i = waiters.indexOf(w);
          if (i >= 0) {
            waiters.splice(i, 1);
            reject(new Error(`no matching line from wintool ${args.join(' ')} within ${ms} ms`));
          }
        }, ms);
      });
    },
  };
}

export async function keyEndsTheRun(temp, run, { settleMs = 0 } = {}) {
  if (settleMs) await delay(settleMs);
  const sent = await wintool(['key', 0x20]);
  const end = await run.exited;
  assert.equal(end.exit, 0);
  const log = temp.readLog();
  const leave = log.find((l) => l.text === 'leave: ending children');
  assert.ok(leave, 'the leave sequence ran');
  assert.ok(leave.tick - sent[0].tick < 1000, `leave ${leave.tick - sent[0].tick} ms after the key`);
  return log;
}

// The texts of the log lines, in order.
export const texts = (lines) => lines.map((l) => l.text);
