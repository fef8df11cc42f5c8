// A page whose runtime process fails, under Wine with the stand-in runtime raising ProcessFailed
// on a schedule on the first web view: a render process that goes or hangs is hidden at once and
// reloaded, three times in ten minutes at most, after which that window stays black; a browser that
// goes ends a full-screen run (a preview stays black); the other kinds are logged only. A page
// reloaded while nobody can see it stays hidden until the displays come back, and a key still
// ends the run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';

const sightProbe = join(paths.buildDir, 'OrvessaNightSightProbe.scr');
const KINDS = [
  'BROWSER_PROCESS_EXITED', 'RENDER_PROCESS_EXITED', 'RENDER_PROCESS_UNRESPONSIVE', 'FRAME_RENDER_PROCESS_EXITED',
  'UTILITY_PROCESS_EXITED', 'SANDBOX_HELPER_PROCESS_EXITED', 'GPU_PROCESS_EXITED', 'PPAPI_PLUGIN_PROCESS_EXITED',
  'PPAPI_BROKER_PROCESS_EXITED', 'UNKNOWN_PROCESS_EXITED',
];
const failureLines = (log) => texts(log).filter((t) => / process |process failure kind/.test(t) && t.startsWith('page: '));
const visibility = (records, view) => calls(ofView(records, view), 'put_IsVisible').map((r) => r.value);
// The calls that matter here, in order: failures, visibility, reloads and the library checks' count.
const story = (records, view) => {
  const out = [];
  for (const r of ofView(records, view)) {
    if (r.call === 'process_failed') out.push(`failed ${KINDS[r.value] ?? r.value}`);
    else if (r.call === 'put_IsVisible') out.push(r.value ? 'shown' : 'hidden');
    else if (r.call === 'Reload') out.push('Reload');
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

async function keyEndsTheRun(temp, run) {
  const sent = await wintool(['key', 0x20]);
  const end = await run.exited;
  assert.equal(end.exit, 0);
  const log = temp.readLog();
  const leave = log.find((l) => l.text === 'leave: ending children');
  assert.ok(leave, 'the leave sequence ran');
  assert.ok(leave.tick - sent[0].tick < 1000, `leave ${leave.tick - sent[0].tick} ms after the key`);
  return log;
}

test('each kind a full-screen page survives gives its action and its log line; a key still ends the run', async () => {
  // Every kind but the browser's, one after another on the first page.
  const kinds = KINDS.slice(1);
  // Time enough after each reload for its page to be shown again.
  const schedule = kinds.map((kind, i) => `${i < 2 ? 2000 + 2000 * i : 6000 + 300 * i}:${kind}`).join(';');
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: schedule } });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === kinds.length, 25000);
    await delay(800); // the last reload's page is shown again
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process exited, reloaded',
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
      'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload', 'shown',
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

test('a fourth render failure within ten minutes leaves that window black for the rest of the run', async () => {
  const schedule = ['2000:1', '3500:RENDER_PROCESS_EXITED', '5000:2', '6500:1', '8000:1', '8600:RENDER_PROCESS_UNRESPONSIVE'].join(';');
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: schedule } });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === 6, 25000);
    await delay(1500); // time enough for a reload to have been shown, were there one
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process exited, reloaded',
      'page: render process exited, reloaded',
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
      'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload', 'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden',
      'failed RENDER_PROCESS_EXITED', 'hidden',
      'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden',
    ]);
    assert.equal(visibility(records, 1).at(-1), false, 'black at the end');
    assert.deepEqual(story(records, 2), ['shown']);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a browser process that exits ends a full-screen run with its line', async () => {
  const { temp, standin, run } = await startRun({ env: { ORVESSA_STANDIN_PROCESS_FAILED: '2500:BROWSER_PROCESS_EXITED' } });
  try {
    const end = await run.exited;
    assert.equal(end.exit, 0);
    const t = texts(temp.readLog());
    const at = t.indexOf('page: browser process exited, run ended');
    assert.ok(at > 0, t.join('\n'));
    assert.equal(t[at + 1], 'message loop ended');
    assert.ok(!t.some((x) => x.startsWith('input: ')), 'no input ended it');
    assert.deepEqual(story(standin.records(), 1), ['shown', 'failed BROWSER_PROCESS_EXITED', 'hidden']);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a preview follows the same rules but never ends: reloaded, then black when its browser goes', async () => {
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
        ORVESSA_STANDIN_PROCESS_FAILED: '1500:RENDER_PROCESS_EXITED;3000:BROWSER_PROCESS_EXITED;4000:RENDER_PROCESS_EXITED',
      },
    });
    await waitForLog(temp, (l) => failureLines(l).length === 3, 20000);
    await delay(1000);
    assert.equal((await wintool(['alive', run.pid]))[0][run.pid], true, 'the preview goes on');
    assert.deepEqual(failureLines(temp.readLog()), [
      'page: render process exited, reloaded',
      'page: browser process exited, left black',
      'page: render process exited, left black',
    ]);
    assert.deepEqual(story(standin.records(), 1), [
      'shown',
      'failed RENDER_PROCESS_EXITED', 'hidden', 'Reload', 'shown',
      'failed BROWSER_PROCESS_EXITED', 'hidden',
      'failed RENDER_PROCESS_EXITED', 'hidden',
    ]);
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

test('a page whose reloaded page never comes is not shown', async () => {
  // Hung again right after each reload: the reloaded page never answers, so it is never shown.
  const { temp, standin, run } = await startRun({
    env: { ORVESSA_STANDIN_PROCESS_FAILED: '2000:2;2250:2;2600:2' },
  });
  try {
    await waitForLog(temp, (l) => failureLines(l).length === 3, 20000);
    await delay(2500);
    const log = await keyEndsTheRun(temp, run);
    assert.deepEqual(failureLines(log), [
      'page: render process unresponsive, reloaded',
      'page: render process unresponsive, reload under way',
      'page: render process unresponsive, reload under way',
    ]);
    assert.deepEqual(story(standin.records(), 1), [
      'shown', 'failed RENDER_PROCESS_UNRESPONSIVE', 'hidden', 'Reload',
      'failed RENDER_PROCESS_UNRESPONSIVE', 'failed RENDER_PROCESS_UNRESPONSIVE',
    ]);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a window left black stays black when the displays come back', async () => {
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
