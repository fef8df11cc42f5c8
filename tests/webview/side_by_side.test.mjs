// A preview and a full-screen run side by side, as when the settings page's Preview button starts
// the screen saver while its preview runs, and two previews at once, as when the settings page's
// list is switched quickly. The stand-in runtime, like the real one, gives every process that
// uses one user data folder the same browser process, and each run ends its own browser
// processes: no two runs may share one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, windowsOf, winPath, wintool, until } from '../wine/harness.mjs';
import { calls, installStandin, readRecords } from '../standin/standin.mjs';

const LOCAL = 'C:\\orvessa-test-side-by-side';
const FULL_SCREEN_FOLDER = LOCAL + '\\Orvessa\\Night';
const PREVIEW_PARENT = LOCAL + '\\Orvessa\\Night\\Preview';
const escape = (text) => text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
// A preview's own folder: below the previews' folder, named after its process ID and creation time.
const previewFolder = (parent, pid) => new RegExp(`^${escape(parent)}\\\\${pid}-[1-9][0-9]*$`);

async function alive(pids) {
  const [state] = await wintool(['alive', ...pids]);
  return pids.map((pid) => state[pid]);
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
    standin,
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

test('the stand-in shares one browser between processes that use one user data folder, and a page sees it end', async () => {
  // The premise of the tests below: without it they would show nothing.
  const s = sideBySide();
  const recordPath = join(s.home.dir, 'asked.jsonl');
  let browsers = [];
  try {
    for (let i = 0; i < 2; i++) {
      const asked = await launch(paths.wintool, ['standin-environment', winPath(s.standin.dll), LOCAL + '\\shared'], {
        chosen: null,
        env: { ORVESSA_STANDIN_LOG: winPath(recordPath) },
      });
      assert.equal((await asked.exited).exit, 0);
    }
    const environments = calls(readRecords(recordPath), 'CreateWebViewEnvironmentWithOptionsInternal').map((c) => c.value);
    browsers = environments.map((e) => e.browser);
    assert.deepEqual(environments.map((e) => e.browser_shared), [false, true]);
    assert.ok(browsers[0] > 0);
    assert.equal(browsers[1], browsers[0], 'one browser process for both');

    const preview = await s.preview();
    assert.deepEqual(preview.lost(), []);
    await wintool(['kill', ...preview.browsers()]);
    await until('the preview saw its browser end', () => preview.lost().length === 1);
    assert.equal((await s.closePreview(preview)).exit, 0);
  } finally {
    if (browsers.length) await wintool(['kill', ...browsers]);
    await s.cleanup();
  }
});

test('two previews at once: each has a browser of its own, and the first one\'s end leaves the second\'s page alone', async () => {
  const s = sideBySide();
  try {
    const first = await s.preview();
    const second = await s.preview();
    const [firstFolder] = first.environments().map((e) => e.user_data_folder);
    const [secondFolder] = second.environments().map((e) => e.user_data_folder);
    assert.match(firstFolder, previewFolder(PREVIEW_PARENT, first.run.pid));
    assert.match(secondFolder, previewFolder(PREVIEW_PARENT, second.run.pid));
    assert.deepEqual([first, second].map((r) => r.environments()[0].browser_shared), [false, false]);
    assert.notEqual(second.browsers()[0], first.browsers()[0]);

    assert.equal((await s.closePreview(first)).exit, 0);
    assert.deepEqual(await alive(first.browsers()), [false], 'the first preview ended its own browser');
    await delay(1000);
    await pageLives(second, [second.child]);
    assert.equal((await s.closePreview(second)).exit, 0);
  } finally {
    await s.cleanup();
  }
});

test('a preview removes the folders of previews that no longer run, and only those', async () => {
  const s = sideBySide();
  const local = join(s.home.dir, 'local');
  const parent = join(local, 'Orvessa', 'Night', 'Preview');
  const env = { LOCALAPPDATA: winPath(local) };
  const folder = (name) => join(parent, name);
  // A folder as the runtime leaves it: a few levels of files.
  const fill = (name) => {
    mkdirSync(join(folder(name), 'EBWebView', 'Default'), { recursive: true });
    writeFileSync(join(folder(name), 'EBWebView', 'Default', 'Preferences'), '{}');
    writeFileSync(join(folder(name), 'EBWebView', 'Local State'), '{}');
  };
  const removed = (r) => texts(r.temp.readLog()).filter((t) => t.startsWith('preview folder '));
  let holder = null;
  try {
    fill('4000000000-1'); // an ID no process has
    fill('EBWebView'); // not a preview's folder (an earlier version kept its data here)
    writeFileSync(folder('5-5'), ''); // a file, not a folder
    fill('4000000001-1');
    holder = startTool(['hold', winPath(join(folder('4000000001-1'), 'EBWebView', 'Local State')), 60], { timeoutMs: 90000 });
    const held = await holder.waitFor((l) => 'held' in l);
    assert.equal(held.held, true);

    const first = await s.preview(env);
    await waitForLog(first.temp, () => removed(first).length === 2, 10000);
    assert.deepEqual(removed(first).sort(), ['preview folder not removed 4000000001-1 32', 'preview folder removed 4000000000-1'].sort());
    assert.ok(!existsSync(folder('4000000000-1')));
    assert.ok(existsSync(join(folder('4000000001-1'), 'EBWebView', 'Local State')), 'a file in use stays');
    const firstName = first.environments()[0].user_data_folder.split('\\').at(-1);
    fill(firstName); // the runtime's files of the running preview
    fill(`${first.run.pid}-1`); // an earlier process with the ID that the first preview has now

    const second = await s.preview(env);
    await waitForLog(second.temp, () => removed(second).length === 2, 10000);
    assert.deepEqual(removed(second).sort(), [`preview folder not removed 4000000001-1 32`, `preview folder removed ${first.run.pid}-1`].sort());
    assert.ok(existsSync(join(folder(firstName), 'EBWebView', 'Local State')), 'the running preview keeps its folder');
    const secondName = second.environments()[0].user_data_folder.split('\\').at(-1);
    fill(secondName);

    assert.equal((await s.closePreview(first)).exit, 0);
    await wintool(['kill', held.pid]); // the file is free again
    await holder.done;
    const third = await s.preview(env);
    await waitForLog(third.temp, () => removed(third).length === 2, 10000);
    assert.deepEqual(removed(third).sort(), ['preview folder removed 4000000001-1', `preview folder removed ${firstName}`].sort());
    assert.ok(existsSync(join(folder(secondName), 'EBWebView', 'Local State')), 'the second preview still runs');
    assert.ok(existsSync(join(folder('EBWebView'), 'EBWebView', 'Local State')));
    assert.ok(existsSync(folder('5-5')));
    for (const r of [second, third]) assert.equal((await s.closePreview(r)).exit, 0);
  } finally {
    await s.cleanup();
    await holder?.done;
  }
});

for (const first of ['full-screen run', 'preview']) {
  test(`a preview and a full-screen run side by side: ending the ${first} leaves the other running`, async () => {
    const s = sideBySide();
    try {
      const preview = await s.preview();
      const full = await s.fullScreen();

      // Each has a user data folder, and so a browser process, of its own.
      assert.equal(preview.environments().length, 1);
      assert.match(preview.environments()[0].user_data_folder, previewFolder(PREVIEW_PARENT, preview.run.pid));
      assert.deepEqual(full.environments().map((e) => e.user_data_folder), [FULL_SCREEN_FOLDER]);
      assert.deepEqual(full.environments().map((e) => e.browser_shared), [false], 'one environment for the run\'s pages');
      assert.deepEqual(new Set(full.browsers()).size, 1, 'the run\'s two pages share its browser');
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
    assert.equal(preview.environments().length, 1);
    assert.match(preview.environments()[0].user_data_folder, previewFolder(preview.temp.winDir + '\\Orvessa\\Night\\Preview', preview.run.pid));
    assert.equal((await s.closePreview(preview)).exit, 0);
  } finally {
    await s.cleanup();
  }
});
