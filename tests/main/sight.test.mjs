// Pages paused while nobody can see them, under Wine: a test build records the host's
// registrations and plays display and session notifications to the window registered for them on
// a schedule (Wine sends none), stands in for the input desktop that Wine does not move, and the
// stand-in runtime records what the host asks of each page's controller.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { delay, keyEndsTheRun, launch, makeTempDir, paths, startTool, texts, until, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';

const probe = join(paths.buildDir, 'OrvessaNightSightProbe.scr');
// The same entry over monitors read from a script file, which can change during the run.
const layoutProbe = join(paths.buildDir, 'OrvessaNightLayoutProbe.scr');

// display: 0 off, 1 on, 2 dimmed; session: 2 console disconnect, 3 remote connect, 7 lock, 8 unlock.
const SCHEDULE = [
  [3000, 'display', 0, 'sight: display off, pages hidden'],
  [3400, 'display', 2, 'sight: display dimmed, pages shown'],
  [3800, 'session', 2, 'sight: console disconnect, pages hidden'],
  [4200, 'display', 1, 'sight: display on, pages stay hidden'],
  [4600, 'session', 3, 'sight: remote connect, pages shown'],
  [5000, 'display', 1, 'sight: display on, pages stay shown'],
  [5400, 'session', 7, 'sight: session lock, pages hidden'],
];
const schedule = (entries) => entries.map(([ms, kind, value]) => `${ms} ${kind} ${value}`).join(';');
const sightLines = (lines) => texts(lines).filter((t) => t.startsWith('sight: '));
const visibility = (records, view) => calls(ofView(records, view), 'put_IsVisible').map((r) => r.value);
const bothPages = (standin) => until('both pages', () => calls(standin.records(), 'get_BrowserProcessId').length === 2);

// Windows 10 unless a test says otherwise: the session's display exists.
const WINDOWS_10 = { ORVESSA_TEST_WINDOWS_VERSION: '10.0' };

async function runHidden(extraEnv, schedule_ = SCHEDULE) {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(probe, ['/s'], {
    temp,
    timeoutMs: 30000,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_SIGHT: schedule(schedule_), ...WINDOWS_10, ...extraEnv },
  });
  // Every notification handled, the last one hiding the pages.
  const lines = await waitForLog(temp, (l) => texts(l).filter((t) => t.startsWith('probe: sent ')).length === schedule_.length, 20000);
  return { temp, standin, run, lines };
}

const displayRegistrations = (log) => texts(log).filter((t) => /^probe: (\w+ display notification|session display notification refused)/.test(t));

test('pages hide and show with the session\'s display and the session, and a key while hidden ends the run', async () => {
  const { temp, standin, run } = await runHidden({});
  try {
    const log = await keyEndsTheRun(temp, run, { settleMs: 300 });
    // The session's own display, not the console's.
    const [first] = displayRegistrations(log);
    assert.match(first ?? '', /^probe: session display notification on \d+$/);
    assert.equal(displayRegistrations(log).length, 1, texts(log).join('\n'));
    assert.deepEqual(sightLines(log), SCHEDULE.map((e) => e[3]));
    // Each page: shown at creation, then hidden and shown as the pages became.
    const expected = [true, false, true, false, true, false];
    for (const view of [1, 2]) assert.deepEqual(visibility(standin.records(), view), expected, `view ${view}`);
    // The pages are hidden before the line that says so is written.
    const hideOrder = texts(log).indexOf('sight: display off, pages hidden');
    assert.ok(hideOrder > texts(log).findIndex((t) => t.startsWith('window ')), 'after the pages exist');
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

// The console's display where the session's cannot be had: refused, or before Windows 8 (never
// asked for then).
for (const c of [
  { name: 'the session\'s display refused', env: { ORVESSA_TEST_SESSION_DISPLAY: 'refused' },
    registered: [/^probe: session display notification refused on \d+$/, /^probe: console display notification on \d+$/],
    failed: ['sight: session display notification failed 87'] },
  { name: 'Windows 7', env: { ORVESSA_TEST_WINDOWS_VERSION: '6.1' }, registered: [/^probe: console display notification on \d+$/], failed: [] },
]) {
  test(`the console's display is followed where the session's cannot be had (${c.name})`, async () => {
    const { temp, standin, run } = await runHidden(c.env, SCHEDULE.slice(0, 2));
    try {
      const log = await keyEndsTheRun(temp, run, { settleMs: 300 });
      const registrations = displayRegistrations(log);
      assert.equal(registrations.length, c.registered.length, texts(log).join('\n'));
      c.registered.forEach((pattern, i) => assert.match(registrations[i], pattern));
      assert.deepEqual(sightLines(log), [...c.failed, ...SCHEDULE.slice(0, 2).map((e) => e[3])]);
      for (const view of [1, 2]) assert.deepEqual(visibility(standin.records(), view), [true, false, true], `view ${view}`);
    } finally {
      await run.stop();
      temp.cleanup();
    }
  });
}

test('a page that refuses to hide is logged and ignored; a key still ends the run', async () => {
  const { temp, standin, run } = await runHidden({ ORVESSA_STANDIN_HIDE_FAILS: '1' });
  try {
    const log = await keyEndsTheRun(temp, run, { settleMs: 300 });
    const lines = sightLines(log);
    assert.equal(lines[0], 'sight: display off, pages hidden');
    assert.equal(lines[1], 'sight: put_IsVisible failed 0x80004005 0x80004005');
    assert.equal(lines.filter((t) => t.startsWith('sight: put_IsVisible failed')).length, 3, 'each hiding');
    for (const view of [1, 2]) assert.equal(visibility(standin.records(), view).length, 6);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('a page made for a monitor that comes while the displays are off is hidden at once', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const monitorScript = join(temp.dir, 'monitors.txt');
    const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    monitors([ONE]);
    run = await launch(layoutProbe, ['/s'], {
      temp,
      timeoutMs: 40000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript), ORVESSA_TEST_SIGHT: '2500 display 0' },
    });
    const lines = await waitForLog(temp, (l) => texts(l).includes('probe: sent display 0'), 20000);
    assert.ok(texts(lines).includes('sight: display off, pages hidden'), texts(lines).join('\n'));
    // A monitor comes: the system tells every top-level window.
    monitors([ONE, TWO]);
    for (const w of await windowsOf('OrvessaNight', { pid: run.pid })) await wintool(['post', w.hwnd, 0x7e, 32, 0]);
    await until('the new page', () => calls(standin.records(), 'get_BrowserProcessId').length === 2);
    await delay(300);
    assert.deepEqual(visibility(standin.records(), 1), [true, false], 'the first page, hidden with the displays');
    assert.deepEqual(visibility(standin.records(), 2), [true, false], 'the new page, hidden as it comes');
    await keyEndsTheRun(temp, run, { settleMs: 300 });
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('the session unlock ends the run without showing the pages again', async () => {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const run = await launch(probe, ['/s'], {
    temp,
    timeoutMs: 30000,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_SIGHT: '3000 session 7;3600 session 8' },
  });
  try {
    // No input at all: the unlock alone ends it.
    const end = await Promise.race([run.exited, delay(15000).then(() => null)]);
    assert.ok(end, 'the run ended after the unlock');
    assert.equal(end.exit, 0);
    const lines = temp.readLog();
    const log = texts(lines);
    assert.deepEqual(sightLines(lines), ['sight: session lock, pages hidden', 'sight: session unlock, run ends']);
    const unlock = log.indexOf('sight: session unlock, run ends');
    assert.ok(log.indexOf('message loop ended') > unlock, 'the loop ends after the unlock');
    assert.ok(log.indexOf('leave: ending children') > unlock, 'and the run leaves');
    assert.ok(!log.some((t) => t.startsWith('input: ')), 'not through the input watcher');
    for (const view of [1, 2]) assert.deepEqual(visibility(standin.records(), view), [true, false], `view ${view}`);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

// Another desktop takes the input while the run stays on its own, then gives it back: one desktop
// that the host can open and name, and one that refuses as the secure desktop does.
for (const [name, flags, detail] of [
  ['OrvessaAway', [], '(OrvessaAway)'],
  ['OrvessaSecure', ['--denied'], '(access denied)'],
]) {
  test(`pages are hidden while another desktop takes the input ${detail}, shown when it comes back`, async () => {
    const temp = makeTempDir();
    const standin = installStandin(temp);
    const run = await launch(probe, ['/s'], { temp, timeoutMs: 40000, env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '' } });
    let other = null;
    try {
      await bothPages(standin);
      await delay(600);
      other = startTool(['switch-input-desktop', name, 2500, ...flags]);
      const switched = await other.waitFor((l) => 'switched' in l);
      assert.equal(switched.switched, true, 'SwitchDesktop');
      const back = await other.waitFor((l) => 'back' in l, 20000);
      assert.equal(back.back, true, 'SwitchDesktop back');
      const lines = await waitForLog(temp, (l) => sightLines(l).length === 2, 5000);
      assert.deepEqual(sightLines(lines), [
        `sight: input on another desktop ${detail}, pages hidden`,
        'sight: input on own desktop (Default), pages shown',
      ]);
      // Noticed within the half-second look, at each end.
      const hidden = lines.find((l) => l.text.startsWith('sight: input on another desktop'));
      const shown = lines.find((l) => l.text.startsWith('sight: input on own desktop'));
      assert.ok(hidden.tick - switched.tick < 1500, `hidden ${hidden.tick - switched.tick} ms after the switch`);
      assert.ok(shown.tick - back.tick < 1500, `shown ${shown.tick - back.tick} ms after the switch back`);
      for (const view of [1, 2]) assert.deepEqual(visibility(standin.records(), view), [true, false, true], `view ${view}`);
      await keyEndsTheRun(temp, run, { settleMs: 300 });
    } finally {
      await other?.done;
      await run.stop();
      temp.cleanup();
    }
  });
}

test('the notifications leave a retired window before it goes, and its successor gets them', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const monitorScript = join(temp.dir, 'monitors.txt');
    const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    monitors([ONE, TWO]);
    run = await launch(layoutProbe, ['/s'], {
      temp,
      timeoutMs: 60000,
      // After the move, the displays go off: told to whichever window holds the notification.
      env: { ...standin.env, ...WINDOWS_10, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript), ORVESSA_TEST_SIGHT: '0 follow 0;0 display 0' },
    });
    await bothPages(standin);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 10000 });
    const first = windows.find((w) => w.rect[0] === 0).hwnd;
    const second = windows.find((w) => w.rect[0] === 1280).hwnd;
    // The first monitor goes: its window, the one told, is retired.
    monitors([TWO]);
    for (const w of windows) await wintool(['post', w.hwnd, 0x7e, 32, 0]);
    const lines = await waitForLog(temp, (l) => texts(l).includes('probe: sent display 0'), 40000);
    const log = texts(lines);
    const probeLines = log.filter((t) => /^probe: (\w+ display|session) notification/.test(t));
    assert.deepEqual(probeLines, [
      `probe: session display notification on ${first}`,
      `probe: session notification on ${first}`,
      `probe: session display notification off ${first}, window alive`,
      `probe: session notification off ${first}, window alive`,
      `probe: session display notification on ${second}`,
      `probe: session notification on ${second}`,
    ]);
    assert.ok(log.includes('probe: sent follow 0'), log.join('\n'));
    assert.ok(log.includes('sight: display off, pages hidden'), 'the successor is told');
    assert.deepEqual(visibility(standin.records(), 2), [true, false], 'the page that stayed, hidden');
    await keyEndsTheRun(temp, run, { settleMs: 300 });
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
