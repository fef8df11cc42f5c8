// Pages whose runtime fails them later or offers less, under Wine with the stand-in runtime: a
// browser process that crashes while a full-screen run goes on ends the run with a log line (a
// preview stays black until its parent goes); a runtime without the newer settings interfaces
// still gets its pages, with only the settings it has.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, wintool } from '../wine/harness.mjs';
import { calls, installStandin, SETTINGS } from '../standin/standin.mjs';

const isAlive = async (pid) => (await wintool(['alive', pid]))[0][pid];
const CRASH_CODE = 0xc0000005;

test('a browser process that crashes during a full-screen run ends the run', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 30000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_BROWSER_CRASH: '3000' },
    });
    const end = await run.exited;
    assert.equal(end.exit, 0, texts(temp.readLog()).join('\n'));
    const records = standin.records();
    const [crash] = calls(records, 'browser_crashed');
    assert.ok(crash?.value.ended, JSON.stringify(records.map((r) => r.call)));
    const browser = crash.value.browser;
    assert.deepEqual([...new Set(calls(records, 'get_BrowserProcessId').map((r) => r.value))], [browser], 'both pages share it');
    assert.equal(calls(records, 'NavigateToString').length, 2, 'both pages were up before');

    const log = temp.readLog();
    const t = texts(log);
    const line = `page: browser process ${browser} ended, exit code ${CRASH_CODE}`;
    const at = t.indexOf(line);
    assert.ok(at > 0, t.join('\n'));
    assert.equal(t.filter((x) => x.startsWith('page: browser process ')).length, 1, 'one line for the one process');
    // The quit request: the loop ends and the run leaves as usual, without the input watcher.
    assert.deepEqual(t.slice(at + 1, at + 3), ['message loop ended', 'leave: ending children']);
    assert.equal(t.at(-1), 'leave: ending self');
    assert.ok(!t.some((x) => x.startsWith('input: ')), t.join('\n'));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a full-screen run whose browser lives on is not ended by the watch on it', async () => {
  // The same run without the crash: nothing ends it until the quit deadline.
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 30000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_NIGHT_QUIT_AFTER: '6' },
    });
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readLog());
    assert.ok(t.some((x) => /^input: moved \d+, last input/.test(x)), t.join('\n'));
    assert.ok(!t.some((x) => x.startsWith('page: browser process ')), t.join('\n'));
    // The host ended its browser itself at the end; the watch on it must not speak of that.
    assert.ok(t.includes('leave: ending children'), t.join('\n'));
    assert.equal(calls(standin.records(), 'NavigateToString').length, 2);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a preview whose browser process crashes stays until its parent goes', async () => {
  const temp = makeTempDir();
  let run = null;
  let parent = null;
  try {
    const standin = installStandin(temp);
    parent = startTool(['parent', 60000, 300], { timeoutMs: 70000 });
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, ['/p', made.hwnd], {
      temp,
      timeoutMs: 40000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_BROWSER_CRASH: '1000' },
    });
    const until = Date.now() + 15000;
    while (calls(standin.records(), 'browser_exited').length === 0 && Date.now() < until) await delay(100);
    assert.equal(calls(standin.records(), 'browser_exited').length, 1, 'the browser stand-in ended');
    await delay(1500);
    assert.equal(await isAlive(run.pid), true, 'the preview goes on');
    assert.ok(!texts(temp.readLog()).some((x) => x.startsWith('page: browser process ')));

    await wintool(['close', made.hwnd]);
    await parent.waitFor((l) => 'destroyed' in l);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    if (parent) await parent.done;
    temp.cleanup();
  }
});

// The newest settings interface a runtime answers, and the settings it then gets.
const LEVELS = [
  { level: 5, lacks: ['IsSwipeNavigationEnabled'] },
  { level: 4, lacks: ['IsSwipeNavigationEnabled', 'IsPinchZoomEnabled'] },
  { level: 1, lacks: ['IsSwipeNavigationEnabled', 'IsPinchZoomEnabled', 'IsGeneralAutofillEnabled'] },
];

for (const { level, lacks } of LEVELS) {
  test(`a runtime whose settings go up to ICoreWebView2Settings${level === 1 ? '' : level} still gets its pages`, async () => {
    const temp = makeTempDir();
    let run = null;
    try {
      const standin = installStandin(temp);
      run = await launch(paths.scr, ['/s'], {
        temp,
        timeoutMs: 30000,
        env: {
          ...standin.env,
          ORVESSA_NIGHT_DEBUG: '',
          LOCALAPPDATA: temp.winDir,
          ORVESSA_STANDIN_SETTINGS: String(level),
          ORVESSA_STANDIN_MESSAGES: 'exit',
        },
      });
      assert.equal((await run.exited).exit, 0);
      const records = standin.records();
      for (const view of [1, 2]) {
        const mine = records.filter((r) => r.view === view);
        assert.equal(calls(mine, 'NavigateToString').length, 1, `page ${view} got its document`);
        assert.deepEqual(calls(mine, 'put_IsVisible').map((r) => r.value), [true]);
        assert.deepEqual(calls(mine, 'Close'), [], 'and was not closed');
        const expected = Object.fromEntries(Object.entries(SETTINGS).filter(([name]) => !lacks.includes(name)));
        const got = Object.fromEntries(calls(mine, 'setting').map((r) => [r.value.name, r.value.value]));
        assert.deepEqual(got, expected);
      }
      assert.ok(texts(temp.readLog()).includes('page: exit'), 'the page\'s message reached the host');
    } finally {
      await run?.stop();
      temp.cleanup();
    }
  });
}
