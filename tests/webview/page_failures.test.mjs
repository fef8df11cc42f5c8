// Pages whose runtime fails them later or offers less, under Wine with the stand-in runtime: a
// browser process that crashes while a run or a preview goes on has its pages made again on a new
// environment, in the same windows, shown once they answer (told by the runtime's event and by the
// host's wait on the process, acted on once); the fourth within ten minutes leaves the windows
// black, and a key still ends the run. A runtime without the newer settings interfaces still gets
// its pages, with only the settings it has.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, keyEndsTheRun, launch, makeTempDir, paths, startTool, texts, until, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView, SETTINGS } from '../standin/standin.mjs';

const isAlive = async (pid) => (await wintool(['alive', pid]))[0][pid];
const browserLines = (log) => texts(log).filter((t) => t.startsWith('page: browser process ') || t.includes(' not made again'));
const renewed = (browser) => `page: browser process ${browser} exited, pages made again on a new environment`;
const visibility = (records, view) => calls(ofView(records, view), 'put_IsVisible').map((r) => r.value);

// The environments the stand-in made, with their browsers, and the web views asked of each.
function environments(records) {
  const made = calls(records, 'CreateWebViewEnvironmentWithOptionsInternal');
  const controllers = calls(records, 'CreateCoreWebView2Controller');
  return made.map((e) => ({
    number: e.view,
    browser: e.value.browser,
    views: controllers.filter((c) => c.value.environment === e.view).map((c) => ({ view: c.view, parent: c.value.parent })),
  }));
}

// Each page made again is a new web view on the new environment in its own window, hidden until
// its library answered, then shown (and given the focus, in a full-screen run), and it drew.
function assertMadeAgain(records, before, after, { focus = true } = {}) {
  assert.equal(after.views.length, before.views.length, 'every page made again');
  assert.deepEqual(after.views.map((v) => v.parent).sort(), before.views.map((v) => v.parent).sort(), 'in the same windows');
  for (const { view } of before.views) assert.ok(calls(ofView(records, view), 'Close').length >= 1, `web view ${view} closed`);
  for (const { view } of after.views) {
    const mine = ofView(records, view);
    // (Hidden once more when its own browser went, if it did.)
    assert.deepEqual(visibility(records, view).slice(0, 2), [false, true], `web view ${view}: hidden, then shown`);
    const shownAt = mine.findIndex((r) => r.call === 'put_IsVisible' && r.value);
    assert.ok(mine.slice(0, shownAt).some((r) => r.call === 'ExecuteScript' && r.value === 'typeof window.OrvessaNight'),
      `web view ${view}: asked before shown`);
    assert.equal(calls(mine, 'first_frame').length, 1, `web view ${view} drew`);
    const focused = mine.findIndex((r) => r.call === 'MoveFocus');
    if (focus) assert.ok(focused > shownAt, `web view ${view}: the focus moved in once shown`);
    else assert.equal(focused, -1, `web view ${view}: the focus is left alone`);
  }
}

// The crash told by the runtime's event on each page and by the wait, in either order; by the
// event before the wait; and by the wait alone.
for (const { told, env, events } of [
  { told: 'the event and the wait', env: {}, events: [0, 1, 2] },
  { told: 'the event first', env: { ORVESSA_STANDIN_BROWSER_EXIT_EVENT: 'first' }, events: [2] },
  { told: 'the wait alone', env: { ORVESSA_STANDIN_BROWSER_EXIT_EVENT: '0' }, events: [0] },
]) {
  test(`a browser that crashes during a full-screen run is replaced, its pages shown again (${told}); a key ends the run`, async () => {
    const temp = makeTempDir();
    let run = null;
    let second = 0;
    try {
      const standin = installStandin(temp);
      run = await launch(paths.scr, ['/s'], {
        temp,
        timeoutMs: 40000,
        env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_BROWSER_CRASH: '3000', ...env },
      });
      await until('both pages made again and shown', () => {
        const r = standin.records();
        return environments(r).length === 2 && calls(r, 'first_frame').length === 4;
      }, 20000);
      await delay(1500); // a second renewal would have begun by now
      assert.equal(await isAlive(run.pid), true, 'the run goes on');
      const records = standin.records();
      const [crash] = calls(records, 'browser_crashed');
      assert.ok(crash?.value.ended, JSON.stringify(records.map((r) => r.call)));
      const [first, again] = environments(records);
      assert.equal(first.browser, crash.value.browser);
      assert.notEqual(again.browser, first.browser, 'a new browser');
      second = again.browser;
      assert.equal(await isAlive(second), true);
      assertMadeAgain(records, first, again);
      // The runtime's event tells every web view still on the browser; the wait tells the host too.
      const told = calls(records, 'process_failed');
      assert.ok(events.includes(told.length), `${told.length} events`);
      assert.ok(told.every((r) => r.value === 0 && first.views.some((v) => v.view === r.view)));
      assert.deepEqual(browserLines(temp.readLog()), [renewed(first.browser)], 'acted on once');

      const log = await keyEndsTheRun(temp, run);
      // The ending ends the new browser too.
      await until('the new browser ended with the run', async () => !(await isAlive(second)), 5000);
      assert.deepEqual(browserLines(log), [renewed(first.browser)]);
    } finally {
      await run?.stop();
      if (second) await wintool(['kill', second]);
      temp.cleanup();
    }
  });
}

test('the fourth browser to crash within ten minutes leaves the windows black; a key still ends the run', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 60000,
      env: {
        ...standin.env,
        ORVESSA_NIGHT_DEBUG: '',
        LOCALAPPDATA: temp.winDir,
        ORVESSA_STANDIN_BROWSER_CRASH: '2500',
        ORVESSA_STANDIN_BROWSER_CRASHES: '5',
      },
    });
    await waitForLog(temp, (l) => browserLines(l).length === 4, 45000);
    await delay(3000); // time enough for a fifth environment, were there one
    assert.equal(await isAlive(run.pid), true, 'the run goes on');
    const records = standin.records();
    const made = environments(records);
    assert.equal(made.length, 4, 'the first and three new environments, no fifth');
    const crashes = calls(records, 'browser_crashed');
    assert.deepEqual(crashes.map((c) => c.value.browser), made.map((e) => e.browser));
    assert.deepEqual(browserLines(temp.readLog()), [
      renewed(made[0].browser),
      renewed(made[1].browser),
      renewed(made[2].browser),
      `page: browser process ${made[3].browser} exited, left black`,
    ]);
    for (let i = 1; i < 4; i++) assertMadeAgain(records, made[i - 1], made[i]);
    // The last pages: their dead web views hidden and closed, the windows black behind them.
    for (const { view } of made[3].views) {
      assert.deepEqual(visibility(records, view).slice(-1), [false], `web view ${view} hidden`);
      assert.equal(calls(ofView(records, view), 'Close').length, 1, `web view ${view} closed`);
    }
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2 });
    assert.equal(windows.length, 2, 'both windows stay');
    for (const w of windows) {
      const views = (await wintool(['children', w.hwnd])).filter((c) => c.class === 'OrvessaStandinView' && c.visible);
      assert.deepEqual(views, [], 'no web view shows in a black window');
    }
    await keyEndsTheRun(temp, run);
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
    // The host ended its browser itself at the end; neither the watch nor the event may take
    // that for a crash and make a new one.
    assert.ok(t.includes('leave: ending children'), t.join('\n'));
    const records = standin.records();
    assert.equal(calls(records, 'NavigateToString').length, 2);
    assert.equal(calls(records, 'CreateWebViewEnvironmentWithOptionsInternal').length, 1);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a preview whose browser process crashes is made again on a new browser, and ends when its parent goes', async () => {
  const temp = makeTempDir();
  let run = null;
  let parent = null;
  let second = 0;
  try {
    const standin = installStandin(temp);
    parent = startTool(['parent', 60000, 300], { timeoutMs: 70000 });
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, ['/p', made.hwnd], {
      temp,
      timeoutMs: 40000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_BROWSER_CRASH: '1000' },
    });
    await until('the preview made again and shown', () => {
      const r = standin.records();
      return environments(r).length === 2 && calls(r, 'first_frame').length === 2;
    }, 20000);
    await delay(1500);
    assert.equal(await isAlive(run.pid), true, 'the preview goes on');
    const records = standin.records();
    const [first, again] = environments(records);
    second = again.browser;
    assert.notEqual(second, first.browser);
    assert.equal(await isAlive(second), true);
    assertMadeAgain(records, first, again, { focus: false });
    assert.equal(again.views[0].parent, first.views[0].parent, 'in the preview\'s child window');
    assert.equal(first.browser, calls(records, 'browser_crashed')[0].value.browser);
    assert.deepEqual(browserLines(temp.readLog()), [renewed(first.browser)]);
    // The new environment uses the preview's own folder.
    const folders = calls(records, 'CreateWebViewEnvironmentWithOptionsInternal').map((e) => e.value.user_data_folder);
    assert.equal(folders[1], folders[0]);

    await wintool(['close', made.hwnd]);
    await parent.waitFor((l) => 'destroyed' in l);
    assert.equal((await run.exited).exit, 0);
    await until('the new browser ended with the preview', async () => !(await isAlive(second)), 5000);
    assert.deepEqual(browserLines(temp.readLog()), [renewed(first.browser)], 'the ending made nothing again');
  } finally {
    await run?.stop();
    if (parent) await parent.done;
    if (second) await wintool(['kill', second]);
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
