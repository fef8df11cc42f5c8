// Monitors that come, go and move during a full-screen run, played by a test build of the host
// whose monitor list comes from a script file (the Xvfb screens cannot change while Wine runs)
// and whose gamma ramps come from another (monitors named after their windows' sizes). The
// system tells every top-level window of a change with WM_DISPLAYCHANGE; the test posts it the
// same way, and moves the cursor as the system does when a monitor goes (SetCursorPos: no input
// from a device, which the input watcher would take for the user's).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, pointer, texts, waitForLog, windowsOf, winPath, wintool, until } from '../wine/harness.mjs';
import { calls, dllLayout, installStandin, versionsFolder } from '../standin/standin.mjs';

const probe = join(paths.buildDir, 'OrvessaNightLayoutProbe.scr');
const WM_DISPLAYCHANGE = 0x7e;

function json(value) {
  const channel = Array(256).fill(value).join(',');
  return `{"r":[${channel}],"g":[${channel}],"b":[${channel}]}`;
}
const update = (value) => `window.OrvessaNight && OrvessaNight.setRamp(${json(value)});`;

test('a window and a page for each monitor as monitors come, move and go; the input watcher takes its start again', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const monitorScript = join(temp.dir, 'monitors.txt');
    const rampScript = join(temp.dir, 'ramps.txt');
    const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
    const ramps = (list) => writeFileSync(rampScript, list.map(([d, v]) => `${d} ${v}\n`).join(''));
    const log = () => texts(temp.readLog());
    const layoutLines = () => log().filter((t) => t.startsWith('display: '));
    const records = () => standin.records();
    const viewOf = (hwnd) => calls(records(), 'CreateCoreWebView2Controller').find((c) => c.value.parent === hwnd)?.view;
    const ran = (view) => calls(records().filter((r) => r.view === view), 'ExecuteScript').map((r) => r.value);
    const rects = async (count) =>
      (await windowsOf('OrvessaNight', { pid: run.pid, min: count, waitMs: 5000 })).map((w) => w.rect).sort();
    // The system's broadcast: every top-level window of the run gets the message.
    const displayChange = async () => {
      for (const w of await windowsOf('OrvessaNight', { pid: run.pid })) await wintool(['post', w.hwnd, WM_DISPLAYCHANGE, 32, 0]);
    };
    const alive = async () => (await wintool(['alive', run.pid]))[0][run.pid];

    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    const THREE = [2304, 0, 3104, 600, '\\\\.\\DISPLAY3'];
    monitors([ONE, TWO]);
    ramps([['1280x1024', 100], ['1024x768', 200], ['800x600', 300]]);
    pointer(640, 512);
    await delay(300);
    run = await launch(probe, ['/s'], {
      temp,
      timeoutMs: 90000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript), ORVESSA_SCRIPTED_RAMPS: winPath(rampScript) },
    });
    await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    await until('both pages', () => calls(records(), 'get_BrowserProcessId').length === 2);
    assert.deepEqual(await rects(2), [ONE, TWO].map((m) => m.slice(0, 4)).sort());

    // A monitor wakes: a window and a page for it. The cursor jumps as the layout changes.
    monitors([ONE, TWO, THREE]);
    await wintool(['move', 1800, 300]);
    await displayChange();
    await until('the new page', () => calls(records(), 'get_BrowserProcessId').length === 3);
    assert.deepEqual(await rects(3), [ONE, TWO, THREE].map((m) => m.slice(0, 4)).sort());
    assert.deepEqual(layoutLines(), ['display: changed', 'display: 3 monitors, kept 2 moved 0 created 1 destroyed 0']);
    assert.ok(log().some((t) => /^input: display changed, watching from -?\d+,-?\d+ last \d+$/.test(t)), log().join('\n'));
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 3 });
    const byRect = (m) => windows.find((w) => w.rect.join() === m.slice(0, 4).join());
    const [viewOne, viewTwo, viewThree] = [ONE, TWO, THREE].map((m) => viewOf(byRect(m).hwnd));
    assert.deepEqual([viewOne, viewTwo, viewThree].sort(), [1, 2, 3]);
    const startScripts = calls(records().filter((r) => r.view === viewThree), 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value);
    assert.equal(startScripts.at(-1), `window.orvessaRamp = ${json(300)};`, 'the new page gets its monitor\'s ramp');
    // The ramp watcher watches the new monitor too.
    ramps([['1280x1024', 100], ['1024x768', 200], ['800x600', 301]]);
    await until('the new monitor\'s ramp change', () => ran(viewThree).length === 1, 8000);
    assert.deepEqual(ran(viewThree), [update(301)]);
    assert.ok(await alive(), 'the change ended the run: ' + log().join(' | '));

    // The primary monitor changes: every monitor has new virtual coordinates, each window moves
    // with its own, and keeps its page.
    const TWO_FIRST = [0, 0, 1024, 768, '\\\\.\\DISPLAY2'];
    const ONE_LEFT = [-1280, 0, 0, 1024, '\\\\.\\DISPLAY1'];
    const THREE_RIGHT = [1024, 0, 1824, 600, '\\\\.\\DISPLAY3'];
    monitors([TWO_FIRST, ONE_LEFT, THREE_RIGHT]);
    await displayChange();
    await waitForLog(temp, () => layoutLines().length === 4, 10000);
    assert.deepEqual(layoutLines().slice(2), ['display: changed', 'display: 3 monitors, kept 0 moved 3 created 0 destroyed 0']);
    const moved = await windowsOf('OrvessaNight', { pid: run.pid, min: 3 });
    assert.deepEqual(
      [TWO_FIRST, ONE_LEFT, THREE_RIGHT].map((m) => moved.find((w) => w.rect.join() === m.slice(0, 4).join())?.hwnd),
      [TWO, ONE, THREE].map((m) => byRect(m).hwnd),
      'each window follows its monitor',
    );
    assert.equal(calls(records(), 'get_BrowserProcessId').length, 3, 'no new page for a move');
    assert.deepEqual(calls(records(), 'NotifyParentWindowPositionChanged').map((c) => c.view).sort(), [1, 2, 3]);
    assert.deepEqual(calls(records(), 'Close'), []);

    // A monitor goes to sleep and leaves the layout: its window and page go, nothing moves over
    // another monitor, and the run goes on.
    // The newest window took the activation; it goes now, and the run must keep it.
    assert.equal((await wintool(['foreground']))[0].hwnd, byRect(THREE).hwnd);
    monitors([TWO_FIRST, ONE_LEFT]);
    await wintool(['move', 500, 300]); // the cursor leaves the monitor that went
    await displayChange();
    await waitForLog(temp, () => layoutLines().length === 6, 10000);
    assert.deepEqual(layoutLines().slice(4), ['display: changed', 'display: 2 monitors, kept 2 moved 0 created 0 destroyed 1']);
    assert.deepEqual(await rects(2), [TWO_FIRST, ONE_LEFT].map((m) => m.slice(0, 4)).sort());
    assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, 2);
    assert.deepEqual(calls(records(), 'Close').map((c) => c.view), [viewThree], 'the page of the monitor that went is closed');
    const after = (await wintool(['foreground']))[0];
    assert.equal(after.pid, run.pid, 'the run keeps the activation');
    assert.equal(after.class, 'OrvessaNight');
    // The kept windows' ramps are still watched, the gone one's no more.
    ramps([['1280x1024', 101], ['1024x768', 200], ['800x600', 302]]);
    await until('the first monitor\'s ramp change', () => ran(viewOne).length === 1, 8000);
    assert.deepEqual(ran(viewOne), [update(101)]);
    assert.deepEqual(ran(viewThree), [update(301)]);

    // No monitor at all (every screen asleep): the windows stay as they are.
    monitors([]);
    await displayChange();
    await waitForLog(temp, () => layoutLines().length === 8, 10000);
    assert.deepEqual(layoutLines().slice(6), ['display: changed', 'display: no monitor, layout kept']);
    assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, 2);
    assert.ok(await alive(), 'the changes ended the run: ' + log().join(' | '));
    assert.ok(!log().some((t) => t.startsWith('input: moved')), log().join('\n'));

    // Once the layout has settled, a move from where the cursor rests now ends the run, measured
    // from there.
    await delay(1500);
    pointer(600, 300);
    const end = await run.exited;
    assert.equal(end.exit, 0);
    assert.ok(log().some((t) => /^input: moved 100, last input \d+ -> \d+$/.test(t)), log().join('\n'));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a change while the first pages are still being made is applied once they exist', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const monitorScript = join(temp.dir, 'monitors.txt');
    const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
    const log = () => texts(temp.readLog());
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    monitors([ONE]);
    pointer(640, 512);
    await delay(300);
    run = await launch(probe, ['/s'], {
      temp,
      timeoutMs: 60000,
      // Each page's environment answers 2 s late: the change comes while the first one waits.
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript), ORVESSA_STANDIN_ENVIRONMENT_DELAY: '2000' },
    });
    const [first] = await windowsOf('OrvessaNight', { pid: run.pid, min: 1, waitMs: 10000 });
    monitors([ONE, TWO]);
    await wintool(['post', first.hwnd, WM_DISPLAYCHANGE, 32, 0]);
    await until('the second page', () => calls(standin.records(), 'CreateCoreWebView2Controller').length === 2);
    // The layout's line comes once the new pages exist and the windows that went are gone.
    await waitForLog(temp, () => log().includes('display: 2 monitors, kept 1 moved 0 created 1 destroyed 0'), 10000);
    const lines = log();
    const made = lines.indexOf('window 1280x1024 dpi 96 preview false');
    const layout = lines.indexOf('display: 2 monitors, kept 1 moved 0 created 1 destroyed 0');
    assert.ok(made >= 0 && layout > made, lines.join('\n'));
    assert.ok(lines.indexOf('display: changed') < layout);
    assert.deepEqual(
      (await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 5000 })).map((w) => w.rect).sort(),
      [ONE, TWO].map((m) => m.slice(0, 4)).sort(),
    );
    assert.equal(calls(standin.records(), 'CreateCoreWebView2Controller')[1].value.parent !== first.hwnd, true);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

// One monitor whose monitors script the test rewrites, a run of the layout probe on the stand-in,
// and the system's broadcast of a change to every window of the run.
async function oneMonitorRun(temp, standin, first, env = {}) {
  const monitorScript = join(temp.dir, 'monitors.txt');
  const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
  monitors([first]);
  pointer(640, 512);
  await delay(300);
  const run = await launch(probe, ['/s'], {
    temp,
    timeoutMs: 90000,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript), ...env },
  });
  const displayChange = async () => {
    for (const w of await windowsOf('OrvessaNight', { pid: run.pid })) await wintool(['post', w.hwnd, WM_DISPLAYCHANGE, 32, 0]);
  };
  await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
  await until('the first page', () => calls(standin.records(), 'NavigateToString').length === 1);
  return { run, monitors, displayChange };
}

test('a new resolution on the only monitor keeps the run while the runtime ends a browser with its last web view; a key still ends it', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const log = () => texts(temp.readLog());
    const records = () => standin.records();
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const SMALLER = [0, 0, 1024, 768, '\\\\.\\DISPLAY1'];
    const session = await oneMonitorRun(temp, standin, ONE, { ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE: '1' });
    run = session.run;
    const [old] = await windowsOf('OrvessaNight', { pid: run.pid, min: 1 });

    session.monitors([SMALLER]);
    await session.displayChange();
    await waitForLog(temp, () => log().includes('display: 1 monitors, kept 0 moved 0 created 1 destroyed 1'), 15000);
    const controllers = calls(records(), 'CreateCoreWebView2Controller');
    assert.equal(controllers.length, 2, 'one new page');
    const [oldView, newView] = controllers.map((c) => c.view);
    assert.equal(controllers[0].value.parent, old.hwnd);
    const at = (call, view) => records().findIndex((r) => r.call === call && r.view === view);
    assert.equal(calls(records(), 'Close')[0].view, oldView);
    assert.ok(at('NavigateToString', newView) >= 0 && at('NavigateToString', newView) < at('Close', oldView),
      'the new page has its document before the old one is closed');
    // Closing the old page left the browser a web view: the runtime keeps it, and its end
    // would not end the run.
    await delay(3000);
    assert.deepEqual(calls(records(), 'browser_closed'), []);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'the change ended the run: ' + log().join(' | '));
    assert.ok(!log().some((t) => t.startsWith('page: browser process')), log().join('\n'));
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 1 });
    assert.deepEqual(windows.map((w) => w.rect), [SMALLER.slice(0, 4)]);
    assert.equal(controllers[1].value.parent, windows[0].hwnd);

    // The window sees the key, or the input watcher its input time with the cursor still.
    const keyed = Date.now();
    await wintool(['key', 0x20]);
    const end = await run.exited;
    assert.equal(end.exit, 0);
    assert.ok(Date.now() - keyed < 10000, 'the key ended the run');
    assert.ok(log().some((t) => t === 'message loop ended' || t.startsWith('input: moved 0, last input ')), log().join('\n'));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a monitor that comes after a runtime update gets its page from the run\'s one environment', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp, { version: '130.0.2849.56' });
    const records = () => standin.records();
    const log = () => texts(temp.readLog());
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    const session = await oneMonitorRun(temp, standin, ONE);
    run = session.run;

    // The updater puts a newer version beside the running one; the run's browser goes on.
    dllLayout(join(versionsFolder(temp), '131.0.2903.40'));
    session.monitors([ONE, TWO]);
    await session.displayChange();
    await until('the second page', () => calls(records(), 'NavigateToString').length === 2, 15000);

    const environments = calls(records(), 'CreateWebViewEnvironmentWithOptionsInternal');
    assert.equal(environments.length, 1, 'one environment: ' + JSON.stringify(environments.map((e) => e.value.dll)));
    assert.match(environments[0].value.dll, /\\130\.0\.2849\.56\\EBWebView\\x64\\EmbeddedBrowserWebView\.dll$/);
    const controllers = calls(records(), 'CreateCoreWebView2Controller');
    assert.deepEqual(controllers.map((c) => [c.value.environment, c.value.browser_gone]), [[1, false], [1, false]]);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2 });
    const second = windows.find((w) => w.rect.join() === TWO.slice(0, 4).join());
    assert.equal(controllers[1].value.parent, second.hwnd, 'the page is made in the new monitor\'s window');
    const browsers = calls(records(), 'get_BrowserProcessId').map((r) => r.value);
    assert.equal(new Set(browsers).size, 1, 'both pages on the run\'s one browser');
    assert.ok(log().includes('display: 2 monitors, kept 1 moved 0 created 1 destroyed 0'), log().join('\n'));
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a browser that ends with its last web view, when no listed page uses it, keeps the run; a later page gets a new environment, and is made again when its browser ends', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const log = () => texts(temp.readLog());
    const records = () => standin.records();
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const SMALLER = [0, 0, 1024, 768, '\\\\.\\DISPLAY1'];
    const TWO = [1024, 0, 2048, 768, '\\\\.\\DISPLAY2'];
    // The page for the new resolution cannot be made: closing the old one ends the browser.
    const session = await oneMonitorRun(temp, standin, ONE, { ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE: '1', ORVESSA_STANDIN_FAIL_CONTROLLERS: '2' });
    run = session.run;
    const [first] = calls(records(), 'get_BrowserProcessId').map((r) => r.value);
    session.monitors([SMALLER]);
    await session.displayChange();
    await until('the browser ended', () => log().some((t) => t.startsWith('page: browser process')), 15000);
    assert.deepEqual(calls(records(), 'browser_closed').map((r) => r.value), [{ browser: first, ended: true }]);
    assert.ok(log().includes(`page: browser process ${first} ended, exit code 0, no page uses it`), log().join('\n'));
    await delay(1500);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'the browser\'s end ended the run: ' + log().join(' | '));

    // A monitor comes: its page is not made on the environment whose browser has gone.
    session.monitors([SMALLER, TWO]);
    await session.displayChange();
    await until('the new monitor\'s page', () => calls(records(), 'NavigateToString').length === 2, 15000);
    assert.ok(log().includes(`page: browser process ${first} of the environment ended, making a new environment`), log().join('\n'));
    const environments = calls(records(), 'CreateWebViewEnvironmentWithOptionsInternal');
    assert.equal(environments.length, 2);
    assert.notEqual(environments[1].value.browser, first);
    const controllers = calls(records(), 'CreateCoreWebView2Controller');
    assert.deepEqual(controllers.map((c) => [c.value.environment, c.value.browser_gone]), [[1, false], [1, false], [2, false]]);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2 });
    assert.equal(controllers[2].value.parent, windows.find((w) => w.rect.join() === TWO.slice(0, 4).join()).hwnd);

    // A browser under listed pages that ends has them made again on a new environment.
    const second = environments[1].value.browser;
    await wintool(['kill', second]);
    await until('the pages made again', () => calls(records(), 'CreateWebViewEnvironmentWithOptionsInternal').length === 3, 15000);
    assert.ok(log().includes(`page: browser process ${second} exited, pages made again on a new environment`), log().join('\n'));
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
