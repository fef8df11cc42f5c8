// The page's first frame, under Wine with the stand-in runtime (whose page posts "first-frame"
// once it has loaded and its view is shown, as the night page does after its first drawn frame):
// each page logs the time to it and the desktop it runs on; a page that shows none 10 s after it
// was made is made once more from the same environment, once. Also on a second desktop that the
// test makes and switches to, as Windows does for a secure screen saver.
import { join } from 'node:path';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, startTool, texts, until, waitForLog, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';

const sightProbe = join(paths.buildDir, 'OrvessaNightSightProbe.scr');
const FIRST = /^page: first frame in (\d+) ms on desktop (.*)$/;
const NO_FRAME = /^page: no frame after 10 s on desktop (.*)$/;
const firstFrames = (log) => texts(log).filter((t) => FIRST.test(t));
const noFrames = (log) => texts(log).filter((t) => NO_FRAME.test(t));

test('each page logs its first frame and the desktop; the message ends nothing', async () => {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(paths.scr, ['/s'], {
    temp,
    timeoutMs: 40000,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_FIRST_FRAME: '700' },
  });
  try {
    await waitForLog(temp, (l) => firstFrames(l).length === 2, 20000);
    await delay(1500);
    assert.equal((await wintool(['alive', run.pid]))[0][run.pid], true, 'the run goes on');
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    const log = temp.readLog();
    const lines = firstFrames(log);
    assert.equal(lines.length, 2, texts(log).join('\n'));
    for (const line of lines) {
      const [, ms, desktop] = FIRST.exec(line);
      assert.equal(desktop, 'Default');
      // Posted 700 ms after the document, which comes after the page was made.
      assert.ok(Number(ms) >= 600 && Number(ms) < 10000, line);
    }
    // Each line comes after its page's window line, and nothing else is made of the message.
    assert.ok(texts(log).indexOf(lines[0]) > texts(log).findIndex((t) => t.startsWith('window ')));
    assert.ok(!texts(log).some((t) => t === 'first-frame' || t === 'page: exit'));
    assert.deepEqual(noFrames(log), []);
    const records = standin.records();
    assert.equal(calls(records, 'first_frame').length, 2);
    assert.equal(calls(records, 'CreateCoreWebView2Controller').length, 2, 'no page made again');
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a page with no frame 10 s after it was made is made once more on its environment, once', async () => {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(paths.scr, ['/s'], {
    temp,
    timeoutMs: 60000,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_STANDIN_FIRST_FRAME: 'none' },
  });
  try {
    // The environments asked for while the pages were first made; a page made again adds none.
    await waitForLog(temp, () => calls(standin.records(), 'NavigateToString').length === 2, 15000);
    const environments = calls(standin.records(), 'CreateWebViewEnvironmentWithOptionsInternal').length;
    // Two lines per page: at 10 s (made again), and 10 s after the second making (left so).
    await waitForLog(temp, (l) => noFrames(l).length === 4, 40000);
    await delay(500);
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    const log = temp.readLog();
    assert.deepEqual(noFrames(log), Array(4).fill('page: no frame after 10 s on desktop Default'));
    const made = log.find((l) => l.text.startsWith('window '));
    const first = log.find((l) => NO_FRAME.test(l.text));
    assert.ok(first.tick - made.tick >= 10000, `${first.tick - made.tick} ms after the page`);
    assert.deepEqual(firstFrames(log), []);
    const records = standin.records();
    assert.equal(calls(records, 'CreateWebViewEnvironmentWithOptionsInternal').length, environments, 'no new environment');
    assert.equal(calls(records, 'CreateCoreWebView2Controller').length, 4, 'each page made twice, not three times');
    // Each web view has a number of its own: a window's page made again is a second web view in
    // the same window, on the same environment.
    const controllers = calls(records, 'CreateCoreWebView2Controller');
    const windows = [...new Set(controllers.map((r) => r.value.parent))];
    assert.equal(windows.length, 2, 'two windows');
    for (const parent of windows) {
      const views = controllers.filter((r) => r.value.parent === parent);
      assert.equal(views.length, 2, `window ${parent}: made twice`);
      assert.equal(views[0].value.environment, views[1].value.environment, 'the same environment');
      const mine = records.filter((r) => views.some((c) => c.view === r.view));  // in the order made
      const order = mine.filter((r) => ['CreateCoreWebView2Controller', 'Close', 'NavigateToString'].includes(r.call)).map((r) => r.call);
      // The new one before the old one is closed: the runtime shuts a browser down with its last web view.
      assert.deepEqual(order, ['CreateCoreWebView2Controller', 'NavigateToString', 'CreateCoreWebView2Controller', 'NavigateToString', 'Close'],
        `window ${parent}: made again in the same window from the same environment`);
      assert.equal(calls(ofView(records, views[0].view), 'Close').length, 1, 'the first one closed');
      assert.deepEqual(calls(mine, 'put_IsVisible').map((r) => r.value), [true, true]);
      assert.equal(calls(mine, 'add_ProcessFailed').length, 2, 'the new web view is watched too');
    }
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a preview\'s only page made again keeps its browser: the new web view comes before the old one is closed', async () => {
  // The stand-in ends a browser once its last web view is closed, as the runtime does.
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const parent = startTool(['parent', 60000, 300], { timeoutMs: 70000 });
  let run = null;
  try {
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, ['/p', made.hwnd], {
      temp,
      timeoutMs: 40000,
      env: {
        ...standin.env,
        ORVESSA_NIGHT_DEBUG: '',
        LOCALAPPDATA: temp.winDir,
        ORVESSA_STANDIN_FIRST_FRAME: 'none',
        ORVESSA_STANDIN_EXIT_ON_LAST_CLOSE: '1',
      },
    });
    await waitForLog(temp, (l) => noFrames(l).length === 1, 20000);
    await until('the page made again', () => calls(standin.records(), 'NavigateToString').length === 2, 10000);
    await delay(1000);
    const records = standin.records();
    const controllers = calls(records, 'CreateCoreWebView2Controller');
    assert.deepEqual(controllers.map((c) => [c.value.environment, c.value.browser_gone]), [[1, false], [1, false]]);
    assert.deepEqual(calls(records, 'browser_closed'), [], 'its browser lives on');
    const [browser] = calls(records, 'get_BrowserProcessId').map((r) => r.value);
    assert.equal((await wintool(['alive', browser]))[0][browser], true);
    assert.deepEqual(calls(ofView(records, 1), 'Close').length, 1);
    assert.ok(!texts(temp.readLog()).some((t) => t.startsWith('page: browser process')), texts(temp.readLog()).join('\n'));
    await wintool(['close', made.hwnd]);
    await parent.waitFor((l) => 'destroyed' in l);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    await parent.done;
    temp.cleanup();
  }
});

test('a page hidden before its first frame counts only the time it is shown: made again 10 s after it is shown again', async () => {
  // The displays go off before any frame (the stand-in's page draws none), for longer than the
  // wait, and come back.
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(sightProbe, ['/s'], {
    temp,
    timeoutMs: 60000,
    env: {
      ...standin.env,
      ORVESSA_NIGHT_DEBUG: '',
      LOCALAPPDATA: temp.winDir,
      ORVESSA_STANDIN_FIRST_FRAME: 'none',
      ORVESSA_TEST_SIGHT: '2500 display 0;15000 display 1',
    },
  });
  try {
    await waitForLog(temp, (l) => noFrames(l).length === 2, 40000);
    await delay(500);
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    const log = temp.readLog();
    const t = texts(log);
    const off = log.find((l) => l.text === 'sight: display off, pages hidden');
    const on = log.find((l) => l.text === 'sight: display on, pages shown');
    assert.ok(off && on, t.join('\n'));
    const firstMissing = log.find((l) => NO_FRAME.test(l.text));
    // Nothing while hidden: the wait starts again in full once the pages are shown (the sight line
    // is written just after they are, so a little less than the full wait may show; counting the
    // hidden time would have written it before the displays came back).
    assert.ok(firstMissing.tick - on.tick >= 9000, `no frame ${firstMissing.tick - on.tick} ms after the displays came back`);
    assert.ok(t.indexOf(firstMissing.text) > t.indexOf(on.text));
    const records = standin.records();
    const controllers = calls(records, 'CreateCoreWebView2Controller');
    assert.equal(controllers.length, 4, 'each page made again once, after it was shown');
    // Shown, hidden by the displays, shown again: only then made again.
    const shown = records.filter((r) => r.call === 'put_IsVisible' && r.view === 1);
    assert.deepEqual(shown.map((r) => r.value), [true, false, true]);
    const madeAgain = controllers.filter((r) => r.view > 2);
    assert.ok(madeAgain.every((r) => records.indexOf(r) > records.indexOf(shown[2])), 'made again only after it was shown again');
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a full-screen run on a second desktop logs its first frame with that desktop\'s name', async () => {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const env = { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ORVESSA_NIGHT_QUIT_AFTER: '8', TEMP: temp.winDir, TMP: temp.winDir };
  const envArgs = Object.entries(env).flatMap(([name, value]) => ['--env', `${name}=${value}`]);
  // The sight probe: under Wine the input desktop stays "Default" after SwitchDesktop, so the
  // product would take the pages for unseen; the probe reads the input desktop desktop-run names.
  const lines = await wintool(['desktop-run', 'OrvessaSecure', '--timeout', '30000', '--chosen', winPath(sightProbe),
    ...envArgs, '--', sightProbe, '/s'], { timeoutMs: 60000 });
  try {
    const [desk] = lines;
    assert.equal(desk.made, true, JSON.stringify(lines));
    const end = lines.find((l) => 'exit' in l || 'timeout' in l);
    assert.equal(end?.exit, 0, JSON.stringify(lines));
    const log = temp.readLog();
    const t = texts(log);
    // The process itself says where it runs, and each page names the same desktop.
    assert.ok(t.some((x) => /^args .* desktop OrvessaSecure$/.test(x)), t.join('\n'));
    const frames = firstFrames(log);
    assert.equal(frames.length, 2, t.join('\n'));
    for (const line of frames) assert.equal(FIRST.exec(line)[2], 'OrvessaSecure');
    console.log(`# desktop-run: ${JSON.stringify(desk)}; ${frames.join('; ')}`);
  } finally {
    temp.cleanup();
  }
});
