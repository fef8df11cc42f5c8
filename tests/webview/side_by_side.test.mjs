// A preview and a full-screen run side by side, as when the settings page's Preview button starts
// the screen saver while its preview runs. The stand-in runtime, like the real one, gives every
// process that uses one user data folder the same browser process, and each run ends its own
// browser processes: the two runs must not share one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin, readRecords } from '../standin/standin.mjs';

const LOCAL = 'C:\\orvessa-test-side-by-side';
const FULL_SCREEN_FOLDER = LOCAL + '\\Orvessa\\Night';
const PREVIEW_FOLDER = LOCAL + '\\Orvessa\\Night\\Preview';

async function alive(pids) {
  const [state] = await wintool(['alive', ...pids]);
  return pids.map((pid) => state[pid]);
}

async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`${what} within ${ms} ms`);
    await delay(100);
  }
}

// The runs of one test: one stand-in installation, each run with its own log and record file.
function sideBySide() {
  const home = makeTempDir();
  const standin = installStandin(home);
  const runs = [];
  const tools = [];

  async function start(name, args, env) {
    const temp = makeTempDir();
    const recordPath = join(home.dir, `${name}.jsonl`);
    const run = await launch(paths.scr, args, {
      temp,
      timeoutMs: 90000,
      env: { ...standin.env, ORVESSA_STANDIN_LOG: winPath(recordPath), ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ...env },
    });
    const r = { name, run, temp, records: () => readRecords(recordPath) };
    r.environments = () => calls(r.records(), 'CreateWebViewEnvironmentWithOptionsInternal').map((c) => c.value);
    r.browsers = () => calls(r.records(), 'get_BrowserProcessId').map((c) => c.value);
    r.lost = () => calls(r.records(), 'browser_exited');
    runs.push(r);
    return r;
  }

  return {
    home,
    async preview(env = {}) {
      const parent = startTool(['parent', 150000, 300], { timeoutMs: 160000 });
      tools.push(parent);
      const made = await parent.waitFor((l) => 'hwnd' in l);
      const r = await start(`preview-${runs.length}`, ['/p', made.hwnd], env);
      r.parent = parent;
      r.parentHwnd = made.hwnd;
      await until('the preview reported its browser', () => r.browsers().length === 1);
      r.child = await until('the preview child', async () =>
        (await wintool(['children', made.hwnd])).find((w) => w.class === 'OrvessaNight'));
      return r;
    },
    async fullScreen() {
      // The cursor rests before the run takes its start point (as in the full-screen tests).
      await wintool(['move', 640, 512]);
      await delay(300);
      const r = await start(`full-screen-${runs.length}`, ['/s'], {});
      await until('both pages reported their browser', () => r.browsers().length === 2);
      await waitForLog(r.temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 10000);
      r.windows = await windowsOf('OrvessaNight', { pid: r.run.pid, min: 2, waitMs: 5000 });
      return r;
    },
    // Ends a preview the way the settings page does: its parent window goes.
    async closePreview(r) {
      await wintool(['close', r.parentHwnd]);
      await r.parent.waitFor((l) => 'destroyed' in l);
      return r.run.exited;
    },
    async cleanup() {
      for (const r of runs) await r.run.stop();
      const left = runs.flatMap((r) => r.browsers()).filter((pid) => pid > 0);
      if (left.length) await wintool(['kill', ...left]);
      for (const tool of tools) await tool.done;
      for (const r of runs) r.temp.cleanup();
      home.cleanup();
    },
  };
}

// A run's page lives: its web view window is there and visible, and its browser never ended.
async function pageLives(r, windows) {
  assert.deepEqual(r.lost(), [], `${r.name}: its browser process ended`);
  const pids = [r.run.pid, ...new Set(r.browsers())];
  assert.deepEqual(await alive(pids), pids.map(() => true), `${r.name} and its browser run on`);
  for (const w of windows) {
    const views = (await wintool(['children', w.hwnd])).filter((c) => c.class === 'OrvessaStandinView');
    assert.equal(views.length, 1, `${r.name}: one web view`);
    assert.equal(views[0].visible, true);
  }
}

test('the stand-in shares one browser between runs that use one user data folder, and a run sees it end', async () => {
  // The premise of the tests below: without it they would show nothing.
  const s = sideBySide();
  try {
    const first = await s.preview();
    const second = await s.preview();
    assert.equal(second.environments()[0].user_data_folder, first.environments()[0].user_data_folder);
    assert.equal(first.environments()[0].browser_shared, false);
    assert.equal(second.environments()[0].browser_shared, true);
    assert.deepEqual(second.browsers(), first.browsers(), 'one browser process for both');

    assert.equal((await s.closePreview(first)).exit, 0);
    await until('the second preview saw its browser end', () => second.lost().length === 1);
    assert.deepEqual(await alive(first.browsers()), [false]);
    assert.equal((await s.closePreview(second)).exit, 0);
  } finally {
    await s.cleanup();
  }
});

for (const first of ['full-screen run', 'preview']) {
  test(`a preview and a full-screen run side by side: ending the ${first} leaves the other running`, async () => {
    const s = sideBySide();
    try {
      const preview = await s.preview();
      const full = await s.fullScreen();

      // Each has a user data folder, and so a browser process, of its own.
      assert.deepEqual(preview.environments().map((e) => e.user_data_folder), [PREVIEW_FOLDER]);
      assert.deepEqual(full.environments().map((e) => e.user_data_folder), [FULL_SCREEN_FOLDER, FULL_SCREEN_FOLDER]);
      assert.deepEqual(full.environments().map((e) => e.browser_shared), [false, true], 'the run\'s two pages share');
      const [previewBrowser] = preview.browsers();
      const fullBrowser = full.browsers()[0];
      assert.ok(previewBrowser > 0 && fullBrowser > 0);
      assert.notEqual(fullBrowser, previewBrowser);

      if (first === 'full-screen run') {
        await wintool(['key', 0x20]);
        assert.equal((await full.run.exited).exit, 0);
        assert.deepEqual(await alive([fullBrowser]), [false], 'the run ended its own browser');
        await delay(1000);
        await pageLives(preview, [preview.child]);
        assert.equal((await s.closePreview(preview)).exit, 0);
        assert.deepEqual(await alive([previewBrowser]), [false]);
      } else {
        assert.equal((await s.closePreview(preview)).exit, 0);
        assert.deepEqual(await alive([previewBrowser]), [false], 'the preview ended its own browser');
        await delay(1000);
        await pageLives(full, full.windows);
        await wintool(['key', 0x20]);
        assert.equal((await full.run.exited).exit, 0);
        assert.deepEqual(await alive([fullBrowser]), [false]);
      }
      for (const r of [preview, full]) {
        const tree = texts(r.temp.readLog()).find((t) => t.startsWith('tree: '));
        const other = r === preview ? fullBrowser : previewBrowser;
        assert.ok(!JSON.parse(tree.slice('tree: '.length)).includes(other), `${r.name}: ${tree}`);
      }
    } finally {
      await s.cleanup();
    }
  });
}

test('the preview\'s user data folder falls back to the temporary folder, like the full-screen one', async () => {
  const s = sideBySide();
  try {
    const preview = await s.preview({ LOCALAPPDATA: null });
    assert.deepEqual(preview.environments().map((e) => e.user_data_folder), [preview.temp.winDir + '\\Orvessa\\Night\\Preview']);
    assert.equal((await s.closePreview(preview)).exit, 0);
  } finally {
    await s.cleanup();
  }
});
