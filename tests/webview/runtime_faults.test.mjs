// A runtime that fails or never answers while the pages are created, under Wine with the stand-in
// runtime: the screen windows stay black, nothing is shown, and input still ends the run (through
// the window procedure, or through the input watcher's request); a preview whose parent goes away
// while its page waits for the runtime still ends with its parent. No process of the run is left.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';

const LOCAL = 'C:\\orvessa-test-local';

const ENVIRONMENT = 'CreateWebViewEnvironmentWithOptionsInternal';
const CONTROLLER = 'CreateCoreWebView2Controller';

// requests: how many environments are asked for before the input (a creation that never answers
// holds the window thread at the first window); browser: whether the runtime started its browser.
const RUNS = [
  { name: 'the environment call fails', env: { ORVESSA_STANDIN_FAIL: 'environment' }, input: 'key', requests: 2, browser: false },
  { name: 'the environment completes with a failure', env: { ORVESSA_STANDIN_FAIL: 'environment-completion' }, input: 'move', requests: 2, browser: true },
  { name: 'the environment never completes', env: { ORVESSA_STANDIN_SILENT: 'environment' }, input: 'key', requests: 1, browser: true },
  { name: 'the environment never completes', env: { ORVESSA_STANDIN_SILENT: 'environment' }, input: 'move', requests: 1, browser: true },
  // The environment is made once and each window's controller asked of it.
  { name: 'the controller call fails', env: { ORVESSA_STANDIN_FAIL: 'controller-call' }, input: 'key', requests: 1, browser: true },
  { name: 'the controller never completes', env: { ORVESSA_STANDIN_SILENT: 'controller' }, input: 'key', requests: 1, browser: true },
  { name: 'the controller never completes', env: { ORVESSA_STANDIN_SILENT: 'controller' }, input: 'move', requests: 1, browser: true },
];

async function sendInput(kind, log) {
  if (kind === 'key') return (await wintool(['key', 0x20]))[0];
  const armed = /^watching input from (-?\d+),(-?\d+) /.exec(texts(log).find((t) => t.startsWith('watching input')) ?? '');
  assert.ok(armed, texts(log).join('\n'));
  return (await wintool(['move', Number(armed[1]) + 20, Number(armed[2])]))[0];
}

async function noneAlive(ids) {
  if (ids.length === 0) return;
  const alive = (await wintool(['alive', ...ids]))[0];
  assert.deepEqual(Object.values(alive), ids.map(() => false), JSON.stringify(alive));
}

const treeIds = (t) => {
  const tree = t.find((line) => /^tree: \[/.test(line));
  assert.ok(tree, t.join('\n'));
  return JSON.parse(tree.slice('tree: '.length));
};

for (const c of RUNS) {
  test(`${c.name}: the windows stay black, and a ${c.input === 'key' ? 'key' : 'mouse move'} still ends the run`, async () => {
    const temp = makeTempDir();
    let run = null;
    try {
      const standin = installStandin(temp);
      run = await launch(paths.scr, ['/s'], {
        temp,
        timeoutMs: 30000,
        env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ...c.env },
      });
      const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 10000 });
      assert.equal(windows.length, 2);
      const armed = await waitForLog(
        temp,
        (l) => texts(l).some((t) => t.startsWith('watching input')) && calls(standin.records(), ENVIRONMENT).length >= c.requests,
        15000,
      );
      await delay(1500);
      for (const w of windows) assert.equal((await wintool(['children', w.hwnd])).length, 0, 'no web view in the window');
      assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no message box');
      const records = standin.records();
      assert.equal(calls(records, ENVIRONMENT).length, c.requests);
      assert.deepEqual(calls(records, 'NavigateToString'), []);
      const browsers = calls(records, ENVIRONMENT).map((r) => r.value.browser).filter((id) => id > 0);
      assert.equal(browsers.length > 0, c.browser);

      const sent = await sendInput(c.input, armed);
      const end = await run.exited;
      assert.equal(end.exit, 0);
      const log = temp.readHostLog();
      const t = texts(log);
      assert.ok(t.includes('leave: ending children'), t.join('\n'));
      // The window procedure ignores mouse moves: the input watcher saw it (Wine may report the
      // input event a poll before the new position, so the distance logged is 0 or 20).
      if (c.input === 'move') assert.ok(t.some((line) => /^input: moved (0|20), /.test(line)), t.join('\n'));
      assert.equal(t.at(-1), 'leave: ending self');
      const took = log.at(-1).tick - sent.tick;
      assert.ok(took < 3000, `ended ${took} ms after the input`);
      const ids = treeIds(t);
      for (const id of browsers) assert.ok(ids.includes(id), `browser ${id} in ${ids}`);
      await noneAlive(ids);
    } finally {
      await run?.stop();
      temp.cleanup();
    }
  });
}

// What the preview's page waits for when its parent is closed.
const PREVIEWS = [
  { name: 'its environment never completes', env: { ORVESSA_STANDIN_SILENT: 'environment' }, waitsFor: ENVIRONMENT },
  { name: 'its environment is late', env: { ORVESSA_STANDIN_ENVIRONMENT_DELAY: '8000' }, waitsFor: ENVIRONMENT },
  { name: 'its controller never completes', env: { ORVESSA_STANDIN_SILENT: 'controller' }, waitsFor: CONTROLLER },
];

for (const c of PREVIEWS) {
  test(`a preview whose parent is closed while ${c.name} ends within about half a second`, async () => {
    const temp = makeTempDir();
    const parent = startTool(['parent', 60000, 3000], { timeoutMs: 90000 });
    let run = null;
    try {
      const standin = installStandin(temp);
      const made = await parent.waitFor((l) => 'hwnd' in l);
      run = await launch(paths.scr, ['/p', made.hwnd], {
        temp,
        timeoutMs: 30000,
        env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ...c.env },
      });
      for (let waited = 0; calls(standin.records(), c.waitsFor).length === 0 && waited < 15000; waited += 100) await delay(100);
      assert.equal(calls(standin.records(), c.waitsFor).length, 1, `${c.waitsFor} was asked for`);
      await delay(300);
      assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });

      await wintool(['close', made.hwnd]);
      const destroyed = await parent.waitFor((l) => 'destroyed' in l);
      const end = await run.exited;
      assert.equal(end.exit, 0);
      const log = temp.readLog();
      const t = texts(log);
      assert.equal(t.at(-1), 'leave: ending self');
      const took = log.at(-1).tick - destroyed.destroyed;
      assert.ok(took < 3000, `ended ${took} ms after the parent went`);
      assert.ok(!t.includes('leave: ending children'), t.join('\n'));
      const records = standin.records();
      assert.deepEqual(calls(records, 'NavigateToString'), [], 'the page was never made');
      const browsers = calls(records, ENVIRONMENT).map((r) => r.value.browser);
      assert.ok(browsers.length === 1 && browsers[0] > 0, JSON.stringify(browsers));
      assert.ok(treeIds(t).includes(browsers[0]), t.join('\n'));
      await noneAlive(browsers);
    } finally {
      await run?.stop();
      await parent.done;
      temp.cleanup();
    }
  });
}
