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
import { calls, installStandin } from '../standin/standin.mjs';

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
