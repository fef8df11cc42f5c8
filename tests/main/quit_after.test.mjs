// ORVESSA_NIGHT_QUIT_AFTER ends an untouched run; the log shows the watcher's and the leave
// sequence's lines in order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, texts, wintool } from '../wine/harness.mjs';

async function untouchedRun(quitAfter, timeoutMs = 20000) {
  const temp = makeTempDir();
  try {
    const run = await launch(paths.scr, ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_NIGHT_QUIT_AFTER: quitAfter },
      timeoutMs,
    });
    return { run, temp };
  } catch (error) {
    temp.cleanup();
    throw error;
  }
}

test('2.5 seconds end an untouched run about 2.9 s after start, with the lines in order', async () => {
  const { run, temp } = await untouchedRun('2.5');
  try {
    const end = await run.exited;
    assert.equal(end.exit, 0);
    const log = temp.readHostLog();
    const t = texts(log);
    const watching = /^watching input from (-?\d+),(-?\d+) last (\d+)$/.exec(t[1]);
    assert.ok(watching, t[1]);
    const t0 = watching[3];
    assert.deepEqual(t.slice(2), [
      `input: moved 0, last input ${t0} -> ${t0}`,
      'leave: ending children',
      'tree: []',
      'leave: ended 0 web view processes',
      'leave: ending self',
    ]);
    assert.match(t[0], /^args /);
    // 400 ms of arming, then the deadline 2.5 s after arming: about 2.9 s in all. The watcher's
    // lines reach the log through its queue, so a line's tick may trail its moment a little: the
    // whole span bounds the deadline from below, the span after arming tells it from one counted
    // from the start (about 2.1 s).
    const armed = log[1].tick - log[0].tick;
    const fired = log[2].tick - log[1].tick;
    const whole = log[2].tick - log[0].tick;
    assert.ok(armed >= 400 && armed < 2000, `armed ${armed} ms after the start line`);
    assert.ok(fired >= 2300 && fired < 3000, `fired ${fired} ms after arming`);
    assert.ok(whole >= 2880 && whole < 4000, `fired ${whole} ms after the start line`);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

test('0 ends the run at the first poll', async () => {
  const { run, temp } = await untouchedRun('0');
  try {
    assert.equal((await run.exited).exit, 0);
    const log = temp.readHostLog();
    const armed = log.find((l) => l.text.startsWith('watching input'));
    const fired = log.find((l) => l.text.startsWith('input: moved 0'));
    assert.ok(armed && fired, texts(log).join('\n'));
    assert.ok(fired.tick - armed.tick < 200, `fired ${fired.tick - armed.tick} ms after arming`);
  } finally {
    await run.stop();
    temp.cleanup();
  }
});

for (const value of ['soon', ' 1', '-1', '1e400']) {
  test(`"${value}" sets no deadline`, async () => {
    const { run, temp } = await untouchedRun(value);
    try {
      await delay(2500);
      assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'still running');
      assert.ok(!texts(temp.readHostLog()).some((t) => t.startsWith('input:')));
      await wintool(['key', 0x20]);
      assert.equal((await run.exited).exit, 0);
    } finally {
      await run.stop();
      temp.cleanup();
    }
  });
}
