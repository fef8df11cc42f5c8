// Page hosting under Wine with the stand-in runtime: what every web view is created with, the
// document and scripts it gets, and what the page's messages do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, startTool, texts, windowsOf, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView, readRecords, SETTINGS } from '../standin/standin.mjs';

const BRIDGE = "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => window.chrome.webview.postMessage(s) }) });";
const REPORT = "addEventListener('load', function () { setTimeout(function () { window.ipc.postMessage('log:' + JSON.stringify({ w: innerWidth, h: innerHeight, dpr: devicePixelRatio, sw: screen.width, sh: screen.height, ramp: !!window.orvessaRamp, g20: window.orvessaRamp ? window.orvessaRamp.g.slice(18, 24) : null })); }, 1500); });";
const PREVIEW = 'window.orvessaPreview = true;';
const ARGUMENTS = '--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required';
const LOCAL = 'C:\\orvessa-test-local';
const documentBytes = () => readFileSync(join(paths.buildDir, 'page', 'orvessa-night.html'));

function settingsOf(records) {
  return Object.fromEntries(calls(records, 'setting').map((r) => [r.value.name, r.value.value]));
}

// What every web view of a run or a preview is created with; `environment` is the one environment
// of its process, which every page of the process is made on.
function checkWebView(records, { width, height, preview, scripts, parents, pid, environment }) {
  assert.ok(environment, 'an environment was requested');
  const e = environment.value;
  assert.equal(e.first, 1);
  assert.equal(e.kind, 0);
  // A preview has a folder of its own, named for its process, so that it never shares a browser
  // with a full-screen run or with another preview.
  if (preview) {
    assert.match(e.user_data_folder, new RegExp(`^${LOCAL.replace(/\\/g, '\\\\')}\\\\Orvessa\\\\Night\\\\Preview\\\\${pid}-[1-9][0-9]*$`));
  } else {
    assert.equal(e.user_data_folder, LOCAL + '\\Orvessa\\Night');
  }
  assert.equal(e.options.AdditionalBrowserArguments, ARGUMENTS);
  assert.equal(typeof e.options.TargetCompatibleBrowserVersion, 'string');
  assert.equal(e.options.other_iid_refused, true);
  assert.equal(e.handler_answers_own_iid, true);
  assert.equal(e.sta, true, 'created on a single-threaded apartment');
  assert.equal(e.WEBVIEW2_DEFAULT_BACKGROUND_COLOR, 'FF000000');

  const [controller] = calls(records, 'CreateCoreWebView2Controller');
  assert.equal(controller.value.environment, environment.view, 'made on the process\'s environment');
  assert.ok(parents.includes(controller.value.parent), 'the web view is a child of a screen window');
  assert.equal(controller.value.is_window, true);
  assert.deepEqual(controller.value.client, [width, height]);

  assert.deepEqual(calls(records, 'put_Bounds').map((r) => r.value), [[0, 0, width, height]]);
  assert.deepEqual(calls(records, 'put_DefaultBackgroundColor').map((r) => r.value), [[255, 0, 0, 0]]);
  assert.deepEqual(calls(records, 'put_IsVisible').map((r) => r.value), [true]);
  assert.deepEqual(calls(records, 'MoveFocus').map((r) => r.value), preview ? [] : [0]);
  assert.deepEqual(settingsOf(records), SETTINGS);
  assert.equal(calls(records, 'setting').length, Object.keys(SETTINGS).length, 'each setting once');

  assert.deepEqual(calls(records, 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value), scripts);
  const documents = calls(records, 'NavigateToString');
  assert.equal(documents.length, 1);
  assert.ok(Buffer.from(documents[0].value, 'utf8').equals(documentBytes()), 'the shipped page, byte for byte');

  // Order: bridge, message handler, the other scripts, the document, visible, focus.
  const order = records.map((r) => r.call);
  const at = (name) => order.indexOf(name);
  assert.ok(at('AddScriptToExecuteOnDocumentCreated') < at('add_WebMessageReceived'));
  assert.ok(order.lastIndexOf('AddScriptToExecuteOnDocumentCreated') < at('NavigateToString'));
  assert.ok(at('NavigateToString') < at('put_IsVisible'));
  if (!preview) assert.ok(at('put_IsVisible') < at('MoveFocus'));
  assert.deepEqual(calls(records, 'Close'), [], 'a working page is never closed');
  assert.equal(calls(records, 'get_BrowserProcessId').length, 1);
  return calls(records, 'get_BrowserProcessId')[0].value;
}

async function alive(pids) {
  const [state] = await wintool(['alive', ...pids]);
  return pids.map((pid) => state[pid]);
}

test('a full-screen run gives each monitor its page; "exit" ends it, "log:" writes, the rest is ignored', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const monitors = await wintool(['monitors']);
    assert.equal(monitors.length, 2);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 30000,
      env: {
        ...standin.env,
        ORVESSA_NIGHT_DEBUG: '',
        LOCALAPPDATA: LOCAL,
        ORVESSA_STANDIN_MESSAGES: 'log:hello from the page|log:|EXIT|exit |Exit|quit|exit|log:after exit',
        ORVESSA_STANDIN_MESSAGE_DELAY: '5000',
      },
    });
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 8000 });
    assert.equal(windows.length, 2);

    // While the pages run: one visible child covering each window's client area.
    await delay(1500);
    for (const w of windows) {
      const children = await wintool(['children', w.hwnd]);
      assert.equal(children.length, 1, 'one web view per window');
      assert.equal(children[0].class, 'OrvessaStandinView');
      assert.deepEqual(children[0].rect, w.rect, 'at (0,0) with the client size');
      assert.equal(children[0].visible, true);
    }
    assert.deepEqual(await alive([run.pid]), [true], 'the run goes on past a ramp watcher pass');

    const end = await run.exited;
    assert.equal(end.exit, 0);
    const records = standin.records();
    const views = [...new Set(records.map((r) => r.view))];
    assert.deepEqual(views, [1, 2]);
    const environments = calls(records, 'CreateWebViewEnvironmentWithOptionsInternal');
    assert.equal(environments.length, 1, 'one environment for the run');
    const browsers = [];
    for (const [i, view] of views.entries()) {
      await test(`web view ${view}`, () => {
        const [, , right, bottom] = monitors[i].rect;
        const [left, top] = monitors[i].rect;
        browsers.push(checkWebView(ofView(records, view), {
          width: right - left,
          height: bottom - top,
          preview: false,
          scripts: [BRIDGE, REPORT],
          parents: windows.map((w) => w.hwnd),
          environment: environments[0],
        }));
      });
    }
    const parentOf = (view) => calls(ofView(records, view), 'CreateCoreWebView2Controller')[0].value.parent;
    assert.notEqual(parentOf(1), parentOf(2), 'each window its own web view');

    const log = texts(temp.readLog());
    const windowLines = log.filter((t) => t.startsWith('window '));
    assert.deepEqual(windowLines, monitors.map((m) => `window ${m.rect[2] - m.rect[0]}x${m.rect[3] - m.rect[1]} dpi 96 preview false`));
    const afterLast = log.slice(log.indexOf(windowLines[1]) + 1);
    assert.ok(log.includes('hello from the page'));
    const firstFrame = (t) => /^page: first frame in \d+ ms on desktop Default$/.test(t);
    assert.deepEqual(afterLast.filter((t) => (t === '' || t === 'hello from the page' || t.startsWith('page')) && !firstFrame(t)),
      ['hello from the page', '', 'page: exit']);
    assert.equal(log.filter(firstFrame).length, 2, 'each page its first frame: ' + log.join(' | '));
    assert.ok(!log.includes('after exit'), 'nothing is handled after the quit request: ' + log.join(' | '));
    assert.ok(log.indexOf('page: exit') < log.indexOf('message loop ended'));
    assert.deepEqual(await alive(browsers), [false, false], 'the browser stand-ins were ended');
  } finally {
    temp.cleanup();
  }
});

test('without ORVESSA_NIGHT_DEBUG the page gets the bridge alone; a page message "exit" still ends the run', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: null, LOCALAPPDATA: LOCAL, ORVESSA_STANDIN_MESSAGES: 'exit', ORVESSA_STANDIN_MESSAGE_DELAY: '500' },
    });
    const end = await run.exited;
    assert.equal(end.exit, 0);
    assert.ok(end.ms < 10000);
    const records = standin.records();
    for (const view of [1, 2]) {
      assert.deepEqual(calls(ofView(records, view), 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value), [BRIDGE]);
    }
    assert.deepEqual(calls(records, 'page_message').map((r) => r.value), ['exit']);
  } finally {
    temp.cleanup();
  }
});

test('the user data folder falls back to the temporary folder, and an empty LOCALAPPDATA is used as it is', async () => {
  const temp = makeTempDir();
  try {
    const cases = [
      { local: null, folder: temp.winDir + '\\Orvessa\\Night' },
      { local: '', folder: '\\Orvessa\\Night' },
      { local: 'D:\\Profiles\\u\\', folder: 'D:\\Profiles\\u\\Orvessa\\Night' },
    ];
    for (const [i, c] of cases.entries()) {
      const standin = installStandin(temp, { version: `130.0.0.${i}` });
      const run = await launch(paths.scr, ['/s'], {
        temp,
        timeoutMs: 20000,
        env: { ...standin.env, ORVESSA_STANDIN_LOG: standin.env.ORVESSA_STANDIN_LOG + i, LOCALAPPDATA: c.local, ORVESSA_STANDIN_MESSAGES: 'exit', ORVESSA_STANDIN_MESSAGE_DELAY: '300' },
      });
      assert.equal((await run.exited).exit, 0);
      const folders = calls(readRecords(standin.recordPath + i), 'CreateWebViewEnvironmentWithOptionsInternal')
        .map((r) => r.value.user_data_folder);
      assert.deepEqual(folders, [c.folder], JSON.stringify(c));
    }
  } finally {
    temp.cleanup();
  }
});

test('a browser process outside the host\'s own tree is ended too, through its held handle', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ORVESSA_STANDIN_DETACHED: '1', ORVESSA_STANDIN_MESSAGES: 'exit', ORVESSA_STANDIN_MESSAGE_DELAY: '1500' },
    });
    const end = await run.exited;
    assert.equal(end.exit, 0);
    const browsers = calls(standin.records(), 'get_BrowserProcessId').map((r) => r.value);
    assert.equal(browsers.length, 2);
    assert.ok(browsers.every((pid) => pid > 0));
    const log = texts(temp.readLog());
    const tree = log.find((t) => t.startsWith('tree: '));
    for (const pid of browsers) assert.ok(tree.includes(String(pid)), `${pid} in ${tree}`);
    assert.deepEqual(await alive(browsers), [false, false]);
  } finally {
    temp.cleanup();
  }
});

test('a failing controller leaves the window black without a message, and a key still ends the run', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ORVESSA_STANDIN_FAIL: 'controller' },
    });
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 8000 });
    await delay(1500);
    for (const w of windows) assert.equal((await wintool(['children', w.hwnd])).length, 0);
    assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no message box');
    await wintool(['key', 0x20]);
    const end = await run.exited;
    assert.equal(end.exit, 0);
    assert.equal(calls(standin.records(), 'CreateCoreWebView2Controller').length, 2);
  } finally {
    temp.cleanup();
  }
});

test('a key while the first page is still being created ends the run; no further page is started', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL, ORVESSA_STANDIN_ENVIRONMENT_DELAY: '6000' },
    });
    await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 8000 });
    await delay(1000);
    const sent = await wintool(['key', 0x20]);
    const end = await run.exited;
    assert.equal(end.exit, 0);
    const records = standin.records();
    assert.equal(calls(records, 'CreateWebViewEnvironmentWithOptionsInternal').length, 1, 'the second page never started');
    assert.deepEqual(calls(records, 'environment_completed'), [], 'the run ended before the runtime answered');
    // The window's quit request ends the loop, or the input watcher, seeing the key first, asks
    // for the leave sequence directly: either way the sequence starts soon after the key.
    const log = temp.readLog();
    const ended = log.find((l) => l.text === 'leave: ending children');
    assert.ok(ended, texts(log).join(' | '));
    assert.ok(ended.tick - sent[0].tick < 2000, `ended ${ended.tick - sent[0].tick} ms after the key`);
  } finally {
    temp.cleanup();
  }
});

test('without any runtime the windows stay black, nothing is shown, and a key ends the run', async () => {
  const temp = makeTempDir();
  try {
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { 'ProgramFiles(x86)': temp.winDir, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL },
    });
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 8000 });
    assert.equal(windows.length, 2);
    await delay(1000);
    for (const w of windows) assert.equal((await wintool(['children', w.hwnd])).length, 0);
    assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no message box');
    await wintool(['key', 0x20]);
    const end = await run.exited;
    assert.equal(end.exit, 0);
    const log = texts(temp.readLog());
    assert.equal(log.filter((t) => t.startsWith('window ')).length, 2);
    assert.ok(log.includes('tree: []'), log.join(' | '));
  } finally {
    temp.cleanup();
  }
});

test('a preview registers the preview script, leaves the focus alone and ends with its parent', async () => {
  const temp = makeTempDir();
  const parent = startTool(['parent', 6000, 1500], { timeoutMs: 30000 });
  try {
    const standin = installStandin(temp);
    const made = await parent.waitFor((l) => 'hwnd' in l);
    const run = await launch(paths.scr, ['/p', made.hwnd], {
      temp,
      timeoutMs: 25000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: LOCAL },
    });
    // The preview child fills the parent; the web view fills the child.
    await delay(2000);
    const [child] = await wintool(['children', made.hwnd]);
    assert.equal(child.class, 'OrvessaNight');
    const [view] = await wintool(['children', child.hwnd]);
    assert.equal(view.class, 'OrvessaStandinView');
    assert.deepEqual(view.rect, child.rect);
    assert.equal(view.visible, true);

    const end = await run.exited;
    assert.equal(end.exit, 0);
    const records = standin.records();
    assert.deepEqual([...new Set(records.map((r) => r.view))], [1]);
    const [width, height] = made.client;
    const browser = checkWebView(records, { width, height, preview: true, scripts: [BRIDGE, REPORT, PREVIEW], parents: [child.hwnd], pid: run.pid, environment: calls(records, 'CreateWebViewEnvironmentWithOptionsInternal')[0] });
    assert.deepEqual(calls(records, 'page_message'), []);
    const log = texts(temp.readLog());
    assert.ok(log.includes(`window ${width}x${height} dpi 96 preview true`), log.join(' | '));
    assert.deepEqual(await alive([browser]), [false]);
  } finally {
    await parent.done;
    temp.cleanup();
  }
});
