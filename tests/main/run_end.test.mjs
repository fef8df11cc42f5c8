// The other ways a full-screen run ends, and which path each one takes (seen in the log).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { delay, launch, makeTempDir, paths, pointer, startTool, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';

const LEAVE = ['leave: ending children', 'tree: []', 'leave: ended 0 web view processes', 'leave: ending self'];

async function armedRun(temp, args = ['/s'], env = {}) {
  const run = await launch(paths.scr, args, { temp, env: { ORVESSA_NIGHT_DEBUG: '', ...env }, timeoutMs: 20000 });
  const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 10000);
  const armed = /^watching input from (-?\d+),(-?\d+) last (\d+)$/.exec(texts(lines).find((t) => t.startsWith('watching')) ?? '');
  assert.ok(armed, texts(lines).join('\n'));
  return { run, x: Number(armed[1]), y: Number(armed[2]) };
}

async function withTemp(body) {
  const temp = makeTempDir();
  const runs = [];
  try {
    await body(temp, runs);
  } finally {
    for (const run of runs) await run.stop();
    temp.cleanup();
  }
}

test('a cursor drift adding up to 9 pixels ends the run through the input watcher', () =>
  withTemp(async (temp, runs) => {
    const { run, x, y } = await armedRun(temp);
    runs.push(run);
    for (let step = 1; step <= 8; step++) {
      pointer(x + step, y);
      await delay(40); // about a poll apart: the watcher sees the drift build up
    }
    await delay(300);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, '8 pixels are jitter');
    pointer(x + 9, y);
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readHostLog());
    const fired = t.findIndex((line) => line.startsWith('input: moved 9, last input '));
    assert.ok(fired > 0, t.join('\n'));
    assert.deepEqual(t.slice(fired + 1), LEAVE);
    assert.ok(!t.includes('message loop ended'), 'the watcher asked the window thread to leave');
  }));

test('another application taking the foreground ends the run', () =>
  withTemp(async (temp, runs) => {
    const { run } = await armedRun(temp);
    runs.push(run);
    const other = startTool(['activate', 3000]);
    const activated = await other.waitFor((l) => 'activated' in l);
    assert.equal(activated.activated, true);
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readHostLog());
    assert.ok(!t.some((line) => line.startsWith('input:')), t.join('\n'));
    assert.deepEqual(t.slice(-5), ['message loop ended', ...LEAVE]);
    await other.done;
  }));

test('WM_CLOSE on a screen window ends the loop and then the run', () =>
  withTemp(async (temp, runs) => {
    const { run } = await armedRun(temp);
    runs.push(run);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 5000 });
    await wintool(['close', windows.at(-1).hwnd]);
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readHostLog());
    assert.deepEqual(t.slice(2), ['message loop ended', ...LEAVE]);
  }));

for (const arg of ['/S', '-s', 's', '/s:7']) {
  test(`"${arg}" runs full screen`, () =>
    withTemp(async (temp, runs) => {
      const { run } = await armedRun(temp, [arg], { ORVESSA_NIGHT_QUIT_AFTER: '0' });
      runs.push(run);
      assert.equal((await run.exited).exit, 0);
      assert.equal(texts(temp.readHostLog()).at(-1), 'leave: ending self');
    }));
}

test('a screen-save request on a screen window starts nothing, and the run goes on', () =>
  withTemp(async (temp, runs) => {
    const { run } = await armedRun(temp);
    runs.push(run);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: 2, waitMs: 5000 });
    // SC_SCREENSAVE, and the same with one of the four low bits that the system keeps for itself:
    // Wine's default procedure answers that one with a dialog, which shows whether it was reached.
    for (const code of ['F140', 'F141']) {
      for (const w of windows) {
        const [answer] = await wintool(['syscommand', w.hwnd, code]);
        assert.deepEqual([answer.answered, answer.result], [true, 0], `${code} to ${w.hwnd}`);
      }
    }
    await delay(1000);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'the run goes on');
    assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, windows.length);
    assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no dialog');
    const started = (await wintool(['ps'])).filter((p) => p.parent === run.pid);
    assert.deepEqual(started, [], 'no process started');

    // Whichever sees the key first, the window or the input watcher, the run then ends as usual;
    // when both see it, the watcher's line may fall among the leave sequence's.
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    assert.deepEqual(texts(temp.readHostLog()).filter((l) => !l.startsWith('input: ')).slice(-4), LEAVE);
  }));

// Input in the input watcher's first 400 ms, sent as soon as the first screen window is in front.
// A key or a click reaches the window procedure, which ends the run at once, however young; the
// watcher has no part in it. A move, which only the watcher would act on, is ignored: the watcher
// takes its start point where the move left the cursor, and the run goes on until the same move
// just after arming ends it.
for (const input of ['key', 'click']) {
  test(`a ${input} in the first 400 ms ends the run through the window procedure`, () =>
    withTemp(async (temp, runs) => {
      pointer(640, 512);
      await delay(300);
      const tool = startTool(['on-foreground', 'OrvessaNight', 15000, ...(input === 'key' ? ['key', 0x20] : ['click'])],
        { timeoutMs: 30000 });
      const run = await launch(paths.scr, ['/s'], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });
      runs.push(run);
      const front = await tool.waitFor((l) => 'foreground' in l);
      assert.equal(front.pid, run.pid, 'a screen window of the run is in front');
      const sent = await tool.waitFor((l) => 'sent' in l);
      assert.equal(sent.sent, 2);
      const end = await run.exited;
      assert.equal(end.exit, 0, `the run did not end on the ${input}: ${JSON.stringify(end)}`);
      const log = temp.readHostLog();
      const t = texts(log);
      // The input came before the watcher armed (it may arm while the run ends, or never).
      const armed = log.find((l) => l.text.startsWith('watching input'));
      if (armed) assert.ok(armed.tick >= sent.tick, `armed at ${armed.tick}, the ${input} at ${sent.tick}`);
      assert.ok(!t.some((line) => line.startsWith('input:')), t.join('\n'));
      assert.deepEqual(t.filter((line) => !line.startsWith('watching input')).slice(-5), ['message loop ended', ...LEAVE]);
      await tool.done;
    }));
}

test('a move in the first 400 ms is ignored; the same move just after arming ends the run', () =>
  withTemp(async (temp, runs) => {
    // The move must land inside the grace time, which the test's own round trip can miss on a
    // loaded machine: a run whose watcher armed before the move does not show the rule, and the
    // next one is tried.
    for (let attempt = 1; ; attempt++) {
      pointer(640, 512);
      await delay(300);
      const tool = startTool(['on-foreground', 'OrvessaNight', 15000], { timeoutMs: 30000 });
      const run = await launch(paths.scr, ['/s'], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });
      runs.push(run);
      const front = await tool.waitFor((l) => 'foreground' in l);
      assert.equal(front.pid, run.pid, 'a screen window of the run is in front');
      // Well inside the grace time, which starts after the window comes to the front, and late
      // enough that a watcher that took its start point any earlier would see the move.
      await delay(150);
      pointer(660, 512);
      await tool.done;
      const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 10000);
      const watching = lines.find((l) => l.text.startsWith('watching input'));
      const armed = /^watching input from (-?\d+),(-?\d+) last (\d+)$/.exec(watching?.text ?? '');
      assert.ok(armed, texts(lines).join('\n'));
      if (armed[1] !== '660' || armed[2] !== '512') {
        assert.ok(attempt < 3, `in ${attempt} runs the watcher armed where the cursor was before the move ` +
          `(${armed[1]},${armed[2]}): the move was taken for one after arming, or came late every time`);
        await run.exited;
        rmSync(temp.logPath, { force: true });
        continue;
      }
      // The watcher started from the moved cursor, after the move: ten polls later nothing has fired.
      await delay(300);
      assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'the run goes on');
      assert.ok(!texts(temp.readHostLog()).some((t) => t.startsWith('input:')));

      pointer(680, 512);
      assert.equal((await run.exited).exit, 0);
      const t = texts(temp.readHostLog());
      const fired = t.findIndex((line) => /^input: moved 20, last input (\d+) -> (\d+)$/.test(line));
      assert.ok(fired > 0, t.join('\n'));
      const [, from, to] = /^input: moved 20, last input (\d+) -> (\d+)$/.exec(t[fired]);
      assert.equal(from, armed[3]);
      assert.notEqual(to, from);
      assert.deepEqual(t.slice(fired + 1), LEAVE);
      assert.ok(!t.includes('message loop ended'), 'the watcher asked the window thread to leave');
      return;
    }
  }));
