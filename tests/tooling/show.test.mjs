// scripts/show.sh: its page options, and its browser command run on an X server with no window
// manager (as on a build box or in a container): the night covers the whole screen and nothing
// lies over its top rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { startXvfb } from './xvfb.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const SHOW = join(REPO, 'scripts/show.sh');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function printCommand(args, env = {}) {
  const run = spawnSync('bash', [SHOW, '--print-command', ...args], {
    encoding: 'utf8', env: { ...process.env, ...env },
  });
  return { status: run.status, stderr: run.stderr, command: run.stdout.split('\n').filter(Boolean) };
}

test('page options reach the address; a later one replaces the default', () => {
  const cases = [
    [[], 'clock=1&logo=1'],
    [['renderer=2d', 't=3600'], 'clock=1&logo=1&renderer=2d&t=3600'],
    [['renderer=webgl2'], 'clock=1&logo=1&renderer=webgl2'],
    [['preview=1'], 'clock=1&logo=1&preview=1'],
    [['clock=0', 'logo=0', 't=1800.5'], 'clock=0&logo=0&t=1800.5'],
    [['t=10', 't=20'], 'clock=1&logo=1&t=20'],
  ];
  for (const [args, query] of cases) {
    const { status, command, stderr } = printCommand(args, { DISPLAY: '' });
    assert.equal(status, 0, `${args.join(' ')}: ${stderr}`);
    assert.match(command.at(-1), /^file:\/\/.*\/orvessa-night\.html\?/, args.join(' '));
    assert.equal(command.at(-1).split('?')[1], query, args.join(' '));
  }
});

test('an option that is no name=value stops with the usage', () => {
  for (const bad of ['renderer', 't=1 2', 't=1&clock=0', 'Clock=1', '=1', '--kiosk']) {
    const { status, stderr, command } = printCommand([bad], { DISPLAY: '' });
    assert.equal(status, 2, bad);
    assert.match(stderr, /usage: bash scripts\/show\.sh/, bad);
    assert.deepEqual(command, [], bad);
  }
});

const PYTHON = spawnSync('sh', ['-c', 'command -v python3'], { encoding: 'utf8' }).stdout.trim();

test('full screen is left to a window manager that runs; one that died counts as none',
  { skip: PYTHON ? false : 'no python3 to announce a window manager' }, async () => {
    const x = await startXvfb({ width: 1280, height: 720 });
    try {
      const cases = [['none', null, true], ['running', [], false], ['died', ['stale'], true]];
      for (const [name, args, placed] of cases) {
        let announcer = null;
        if (args) {
          announcer = spawn(PYTHON, [join(REPO, 'tests/tooling/announce-wm.py'), ...args],
            { env: { ...process.env, DISPLAY: x.display }, stdio: ['pipe', 'pipe', 'inherit'] });
          await new Promise((ready, fail) => {
            announcer.stdout.on('data', (d) => { if (String(d).includes('ready')) ready(); });
            announcer.on('exit', (code) => fail(new Error(`announce-wm.py ended with ${code}`)));
          });
        }
        try {
          const { status, command, stderr } = printCommand([], { DISPLAY: x.display });
          assert.equal(status, 0, `${name}: ${stderr}`);
          assert.ok(command.includes('--start-fullscreen'), `${name}: ${command.join(' ')}`);
          assert.equal(command.includes('--window-size=1281,721'), placed, `${name}: ${command.join(' ')}`);
          assert.equal(command.includes('--window-position=0,0'), placed, `${name}: ${command.join(' ')}`);
        } finally {
          if (announcer) {
            const ended = new Promise((r) => announcer.on('exit', r));
            announcer.stdin.end();
            await ended;
          }
        }
      }
    } finally {
      x.stop();
    }
  });

// A white pixel whose neighbours are all black is the bare root's weave: no window covers it.
function bareRoot(screen) {
  const { width, height, pixel } = screen;
  let count = 0;
  let first = null;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (pixel(x, y) !== 0xffffff) continue;
      if ((x > 0 && pixel(x - 1, y) !== 0) || (x + 1 < width && pixel(x + 1, y) !== 0) ||
          (y > 0 && pixel(x, y - 1) !== 0) || (y + 1 < height && pixel(x, y + 1) !== 0)) continue;
      count++;
      first ??= [x, y];
    }
  }
  return { count, first };
}

// Rows of the top of the screen that something lights across: a bar or notice lights whole rows
// (pale, or dark text on pale), the night only a few stars a row.
const TOP_ROWS = 64;
function litTopRows(screen) {
  const { width, pixel } = screen;
  const rows = [];
  for (let y = 0; y < TOP_ROWS; y++) {
    let lit = 0;
    for (let x = 0; x < width; x++) {
      const p = pixel(x, y);
      if (Math.max(p >> 16, (p >> 8) & 255, p & 255) > 60) lit++;
    }
    if (lit > width * 0.02) rows.push([y, lit]);
  }
  return rows;
}

function findings(screen) {
  const bare = bareRoot(screen);
  const lit = litTopRows(screen);
  const faults = [];
  if (bare.count > 0) faults.push(`${bare.count} pixels of bare root, the first at ${bare.first.join(',')}`);
  if (lit.length > 0) faults.push(`${lit.length} top rows lit across (row ${lit[0][0]}: ${lit[0][1]} pixels)`);
  return faults;
}

test('the browser command fills a screen with no window manager, and nothing lies over the night', async () => {
  const x = await startXvfb({ width: 1920, height: 1080 });
  const work = mkdtempSync(join(tmpdir(), 'orvessa-show-'));
  let browser = null;
  let exited = null;
  try {
    // The fixture shows a weave where nothing covers it, so the checks below can fail.
    assert.ok(bareRoot(x.screen()).count > 1920 * 1080 / 8, 'the bare screen shows its weave');

    let page = process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html');
    if (!existsSync(page)) {
      page = join(work, 'orvessa-night.html');
      execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), page], { stdio: 'inherit' });
    }

    // No clock card, so only the browser can light the top rows; a moment whose moon is well below them.
    const { status, command, stderr } = printCommand(['clock=0', 'logo=0', 't=3600'],
      { DISPLAY: x.display, ORVESSA_PAGE: page });
    assert.equal(status, 0, stderr);
    assert.ok(command.includes('--start-fullscreen'), command.join(' '));
    // A profile of the test's own: a browser already open on the script's profile would take the page.
    const profile = command.findIndex((a) => a.startsWith('--user-data-dir='));
    assert.ok(profile > 0, command.join(' '));
    command[profile] = `--user-data-dir=${join(work, 'profile')}`;

    browser = spawn(command[0], command.slice(1), {
      env: { ...process.env, DISPLAY: x.display }, stdio: 'ignore', detached: true,
    });
    browser.on('exit', (code, signal) => { exited = signal || code; });

    // Wait for a screen without faults, and see it stay so: a notice may come a moment after the page.
    let faults = ['nothing read yet'];
    let clean = 0;
    for (const deadline = Date.now() + 90000; Date.now() < deadline && clean < 3 && exited === null;) {
      await sleep(1000);
      faults = findings(x.screen());
      clean = faults.length === 0 ? clean + 1 : 0;
    }
    const windows = spawnSync('xwininfo', ['-root', '-tree'], {
      encoding: 'utf8', env: { ...process.env, DISPLAY: x.display },
    }).stdout.split('\n').filter((l) => /chromium/i.test(l)).join('\n');
    assert.equal(exited, null, 'the browser ended early');
    assert.deepEqual(faults, [], `the screen after the browser started:\n${faults.join('\n')}\nwindows:\n${windows}`);
  } finally {
    if (browser && exited === null) {
      try { process.kill(-browser.pid, 'SIGTERM'); } catch { /* gone */ }
      for (let i = 0; i < 50 && exited === null; i++) await sleep(100);
      if (exited === null) try { process.kill(-browser.pid, 'SIGKILL'); } catch { /* gone */ }
      for (let i = 0; i < 20 && exited === null; i++) await sleep(100);
    }
    x.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
