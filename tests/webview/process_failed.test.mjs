// A page whose runtime process fails, under Wine with the stand-in runtime raising ProcessFailed
// on a schedule on the first web view: a render process that goes, or is reported unresponsive
// twice in a row, is hidden at once and reloaded, three times in ten minutes at most, after which
// that window stays black until the span has room; a reload that never answers gets a new web view
// in the same window; a renderer that answers between its reports is left alone; a browser that
// goes has its pages made again (a preview's too); the other kinds are logged only. A page reloaded
// while nobody can see it stays hidden until the displays come back, and a key still ends the run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { delay, keyEndsTheRun, launch, makeTempDir, paths, startTool, texts, until, waitForLog, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';

const sightProbe = join(paths.buildDir, 'OrvessaNightSightProbe.scr');
const KINDS = [
  'BROWSER_PROCESS_EXITED', 'RENDER_PROCESS_EXITED', 'RENDER_PROCESS_UNRESPONSIVE', 'FRAME_RENDER_PROCESS_EXITED',
  'UTILITY_PROCESS_EXITED', 'SANDBOX_HELPER_PROCESS_EXITED', 'GPU_PROCESS_EXITED', 'PPAPI_PLUGIN_PROCESS_EXITED',
  'PPAPI_BROKER_PROCESS_EXITED', 'UNKNOWN_PROCESS_EXITED',
];
const failureLines = (log) =>
  texts(log).filter((t) => t.startsWith('page: ') && / process |process failure kind| not ready after |left black/.test(t));
const visibility = (records, view) => calls(ofView(records, view), 'put_IsVisible').map((r) => r.value);
// The calls that matter here, in order: failures, visibility, reloads and the library checks' count.
const story = (records, view) => {
  const out = [];
  for (const r of ofView(records, view)) {
    if (r.call === 'process_failed') out.push(`failed ${KINDS[r.value] ?? r.value}`);
    else if (r.call === 'put_IsVisible') out.push(r.value ? 'shown' : 'hidden');
    else if (r.call === 'Reload' || r.call === 'Close') out.push(r.call);
  }
  return out;
};

async function startRun({ exe = paths.scr, env = {}, args = ['/s'], timeoutMs = 40000 } = {}) {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(exe, args, {
    temp,
    timeoutMs,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir, ...env },
  });
  return { temp, standin, run };
}

test('each kind a full-screen page survives gives its action and its log line; a key still ends the run', async () => {
  // Every kind but the browser's, one after another on the first page; the unresponsive one twice
  // in a row (the stand-in's page answers nothing meanwhile). Time enough after each reload for its
  // page to be shown again.
  const kinds = KINDS.slice(1);
  const schedule = [
    '2000:RENDER_PROCESS_EXITED', '4000:RENDER_PROCESS_UNRESPONSIVE', '4600:RENDER_PROCESS_UNRESPONSIVE',
    ...kinds.slice(2).map((kind, i) => `${6500 + 300 * i}:${kind}`),
  ].join(';');
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: schedule } });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === kinds.length + 1, 25000);
    await delay(800); // the last reload's page is shown again
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process exited, reloaded',
      'page: render process unresponsive, waiting for the next report',
      'page: render process unresponsive, reloaded',
      'page: frame render process exited, logged only',
      'page: utility process exited, logged only',
      'page: sandbox helper process exited, logged only',
      'page: gpu process exited, logged only',
      'page: plugin process exited, logged only',
      'page: plugin broker process exited, logged only',
      'page: unknown process exited, logged only',
    ]);
    const records = standin.records();
    // Hidden at once, reloaded, shown again once the reloaded page is there; the rest leave it be.
    assert.deepEqual(story(records, 1), [
      'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown',
      // The first report leaves it shown: a busy system raises it too.
      'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload', 'shown',
      ...kinds.slice(2).map((k) => `failed ${k}`),
    ]);
    // It was shown only once its library answered, never the runtime's error page.
    const view1 = ofView(records, 1);
    for (const at of view1.flatMap((r, i) => (r.call === 'Reload' ? [i] : []))) {
      const shownAt = view1.findIndex((r, i) => i > at && r.call === 'put_IsVisible' && r.value);
      const checks = view1.slice(at, shownAt).filter((r) => r.call === 'ExecuteScript');
      assert.ok(checks.length >= 1, 'checked before shown');
      assert.ok(checks.every((r) => r.value === 'typeof window.OrvessaNight'));
    }
    assert.deepEqual(story(records, 2), ['shown'], 'the other page is left alone');
    assert.equal(calls(records, 'add_ProcessFailed').length, 2, 'registered on every page');
    assert.ok(calls(records, 'add_ProcessFailed').every((r) => r.value.answers_own_iid));
    // A failure is not a first frame, nor an end.
    assert.ok(!texts(log).includes('page: exit'));
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a fourth render failure within ten minutes leaves that window black', async () => {
  const schedule = ['2000:1', '3500:RENDER_PROCESS_EXITED', '5000:2', '5300:2', '6500:1', '8000:1', '8600:RENDER_PROCESS_UNRESPONSIVE'].join(';');
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: schedule } });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === 7, 25000);
    await delay(1500); // time enough for a reload to have been shown, were there one
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process exited, reloaded',
      'page: render process exited, reloaded',
      'page: render process unresponsive, waiting for the next report',
      'page: render process unresponsive, reloaded',
      'page: render process exited, left black',
      'page: render process exited, left black',
      'page: render process unresponsive, left black',
    ]);
    const records = standin.records();
    assert.deepEqual(story(records, 1), [
      'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown',
      'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload', 'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden',
      // Black already: nothing more is done (it is tried again once the span has room).
      'failed RENDER_PROCESS_EXITED',
      'failed RENDER_PROCESS_UNRESPONSIVE',
    ]);
    assert.equal(calls(records, 'CreateCoreWebView2Controller').length, 2, 'no new web view before the span has room');
    assert.equal(visibility(records, 1).at(-1), false, 'black at the end');
    assert.deepEqual(story(records, 2), ['shown']);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a preview follows the same rules: reloaded, and made again on a new browser when its browser goes', async () => {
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
      env: {
        ...standin.env,
        ORVESSA_NIGHT_DEBUG: '',
        LOCALAPPDATA: temp.winDir,
        // The schedule's browser failure ends the browser stand-in; its end tells the web view.
        ORVESSA_STANDIN_PROCESS_FAILED: '1500:RENDER_PROCESS_EXITED;3000:BROWSER_PROCESS_EXITED',
      },
    });
    await waitForLog(temp, (l) => failureLines(l).length === 2, 20000);
    await until('the new web view shown', () => story(standin.records(), 2).includes('shown'), 10000);
    assert.equal((await wintool(['alive', run.pid]))[0][run.pid], true, 'the preview goes on');
    const records = standin.records();
    const [crash] = calls(records, 'browser_crashed');
    assert.ok(crash?.value.ended);
    assert.deepEqual(failureLines(temp.readLog()), [
      'page: render process exited, reloaded',
      `page: browser process ${crash.value.browser} exited, pages made again on a new environment`,
    ]);
    // The runtime's event, when it comes before the host's own wait on the browser, changes nothing.
    const one = story(records, 1);
    assert.ok(one.filter((x) => x === 'failed BROWSER_PROCESS_EXITED').length <= 1);
    assert.deepEqual(one.filter((x) => x !== 'failed BROWSER_PROCESS_EXITED'), [
      'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown',
      'hidden', 'Close',
    ]);
    assert.deepEqual(story(records, 2), ['hidden', 'shown']);
    const controllers = calls(records, 'CreateCoreWebView2Controller');
    assert.equal(controllers[1].value.parent, controllers[0].value.parent, 'in the same child window');
    assert.equal(controllers[1].value.environment, 2, 'on a new environment');
    await wintool(['close', made.hwnd]);
    await parent.waitFor((l) => 'destroyed' in l);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    if (parent) await parent.done;
    temp.cleanup();
  }
});

test('a page reloaded while the displays are off stays hidden until they come back', async () => {
  // The displays go off at 3 s, the first page's renderer 3.5 s after its document, the
  // displays come back at 8 s.
  const { temp, standin, run } = await startRun({
    exe: sightProbe,
    env: { ORVESSA_TEST_SIGHT: '3000 display 0;8000 display 1', ORVESSA_STANDIN_PROCESS_FAILED: '3500:1' },
  });
  try {
    await waitForLog(temp, (l) => texts(l).filter((t) => t.startsWith('probe: sent ')).length === 2, 20000);
    await delay(500);
    const log = await keyEndsTheRun(temp, run);
    const t = texts(log);
    const off = t.indexOf('sight: display off, pages hidden');
    const failed = t.indexOf('page: render process exited, reloaded');
    const on = t.indexOf('sight: display on, pages shown');
    assert.ok(off >= 0 && off < failed && failed < on, t.join('\n'));
    const records = standin.records();
    // Shown once only, when the displays came back; never at the reload, while nobody could see.
    assert.deepEqual(story(records, 1), ['shown', 'hidden', 'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown']);
    assert.ok(calls(ofView(records, 1), 'ExecuteScript').some((r) => r.value === 'typeof window.OrvessaNight'));
    assert.deepEqual(story(records, 2), ['shown', 'hidden', 'shown']);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a renderer reported unresponsive twice is reloaded; one whose reload never answers gets a new web view in its window', async () => {
  // Reported every 2 s while it stays hung, as the runtime does; its reload goes to the same hung
  // renderer. The new web view's renderer answers.
  const { temp, standin, run } = await startRun({
    timeoutMs: 90000,
    env: {
      ORVESSA_STANDIN_PROCESS_FAILED: '2000:2',
      ORVESSA_STANDIN_UNRESPONSIVE_EVERY: '2000',
      ORVESSA_STANDIN_RELOAD_HANGS: '1',
    },
  });
  try {
    await waitForLog(temp, (l) => texts(l).some((t) => t.includes('not ready after')), 60000);
    await until('the new web view shown', () => story(standin.records(), 3).includes('shown'), 15000);
    await delay(2500); // a report of the closed web view would have come by now
    const log = await keyEndsTheRun(temp, run);
    const lines = failureLines(log);
    const under = 'page: render process unresponsive, recovery under way';
    const late = 'page: reloaded page not ready after 30 s, web view made again';
    assert.deepEqual(lines.filter((t) => t !== under), [
      'page: render process unresponsive, waiting for the next report',
      'page: render process unresponsive, reloaded',
      late,
    ]);
    // The runtime's repeats while the reload waited are answered by the reload under way.
    assert.ok(lines.filter((t) => t === under).length >= 10, lines.join('\n'));
    assert.ok(lines.lastIndexOf(under) < lines.indexOf(late), 'nothing after the web view was closed');
    const reloaded = log.find((l) => l.text === 'page: render process unresponsive, reloaded');
    const remade = log.find((l) => l.text === late);
    assert.ok(remade.tick - reloaded.tick >= 30000, `${remade.tick - reloaded.tick} ms after the reload`);
    const records = standin.records();
    const one = story(records, 1);
    assert.deepEqual(one.slice(0, 5), ['shown', 'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload']);
    assert.deepEqual(one.slice(5, -1).filter((s) => s !== 'failed RENDER_PROCESS_UNRESPONSIVE'), [], one.join(', '));
    assert.equal(one.at(-1), 'Close');
    // The new web view: in the same window, on the same environment, hidden until it answered.
    const controllers = calls(records, 'CreateCoreWebView2Controller');
    assert.equal(controllers.length, 3);
    assert.equal(controllers[2].value.parent, controllers[0].value.parent);
    assert.equal(controllers[2].value.environment, controllers[0].value.environment);
    assert.deepEqual(story(records, 3), ['hidden', 'shown']);
    assert.equal(calls(ofView(records, 3), 'first_frame').length, 1);
    assert.deepEqual(story(records, 2), ['shown'], 'the other page is left alone');
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a renderer that answers between its unresponsive reports is left alone; two in a row reload it', async () => {
  // A busy system: reported, then answering again; twice. Then hung for two reports.
  const schedule = ['2000:2', '2600:RESPONSIVE', '4000:2', '4600:RESPONSIVE', '6000:2', '7000:2'].join(';');
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: schedule } });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === 4, 20000);
    await delay(1500);
    const log = await keyEndsTheRun(temp, run);
    const waits = 'page: render process unresponsive, waiting for the next report';
    assert.deepEqual(failureLines(log), [waits, waits, waits, 'page: render process unresponsive, reloaded']);
    const records = standin.records();
    assert.equal(calls(records, 'responsive').length, 2, 'the stand-in answered in between');
    assert.deepEqual(story(records, 1), [
      'shown',
      'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE',
      'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload', 'shown',
    ]);
    // Each first report asked the renderer.
    const asked = calls(ofView(records, 1), 'ExecuteScript').filter((r) => r.value === 'typeof window.OrvessaNight');
    assert.ok(asked.length >= 3, `${asked.length} questions`);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a window left black stays black when the displays come back (its span has no room)', async () => {
  // Four render failures in a row leave the first page black; the displays then go off and on.
  const { temp, standin, run } = await startRun({
    exe: sightProbe,
    env: { ORVESSA_TEST_SIGHT: '6000 display 0;7000 display 1', ORVESSA_STANDIN_PROCESS_FAILED: '1500:1;1800:1;2100:1;2400:1' },
  });
  try {
    await waitForLog(temp, (l) => texts(l).filter((t) => t.startsWith('probe: sent ')).length === 2, 20000);
    await delay(500);
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process exited, reloaded',
      'page: render process exited, reloaded',
      'page: render process exited, reloaded',
      'page: render process exited, left black',
    ]);
    const t = texts(log);
    assert.ok(t.indexOf('sight: display on, pages shown') > t.indexOf('page: render process exited, left black'), t.join('\n'));
    const records = standin.records();
    const story1 = story(records, 1);
    assert.equal(story1.filter((s) => s === 'Reload').length, 3);
    // After the last failure only the displays' going off hid it again; their return showed nothing.
    const last = story1.lastIndexOf('failed RENDER_PROCESS_EXITED');
    assert.deepEqual(story1.slice(last), ['failed RENDER_PROCESS_EXITED', 'hidden', 'hidden']);
    assert.deepEqual(story(records, 2), ['shown', 'hidden', 'shown']);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});
