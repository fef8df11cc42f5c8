// A full-screen run: one topmost tool window per monitor, the cursor hidden, and the first key
// or click ends the whole process with exit code 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, pointer, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';

const WS_POPUP = 0x80000000;
const WS_VISIBLE = 0x10000000;
const WS_CHILD = 0x40000000;
const WS_EX_TOPMOST = 0x8;
const WS_EX_TOOLWINDOW = 0x80;

async function startRun(temp) {
  // Put the cursor somewhere known and let Wine and the X server agree on it before the watcher
  // takes its start point, so no late pointer event lands on that point after arming.
  await wintool(['move', 640, 512]);
  await delay(300);
  const run = await launch(paths.scr, ['/s'], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });
  const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 10000);
  const armed = /^watching input from (-?\d+),(-?\d+) last \d+$/.exec(texts(lines).find((t) => t.startsWith('watching')) ?? '');
  assert.ok(armed, 'the input watcher armed: ' + texts(lines).join(' | '));
  return { run, start: { x: Number(armed[1]), y: Number(armed[2]) } };
}

for (const input of ['key', 'click']) {
  test(`a ${input} ends a full-screen run within a second`, async () => {
    const temp = makeTempDir();
    let run = null;
    try {
      const monitors = await wintool(['monitors']);
      assert.equal(monitors.length, 2, 'the test display has two monitors');
      let start;
      ({ run, start } = await startRun(temp));
      const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: monitors.length, waitMs: 5000 });

      // One window per monitor, covering it exactly, in the system's order of the monitors.
      assert.deepEqual(
        windows.map((w) => w.rect).sort(),
        monitors.map((m) => m.rect).sort(),
      );
      for (const w of windows) {
        assert.equal(w.title, 'Orvessa Night');
        assert.equal((w.style & (WS_POPUP | WS_VISIBLE | WS_CHILD)) >>> 0, (WS_POPUP | WS_VISIBLE) >>> 0);
        assert.equal(w.exstyle & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
      }
      const foreground = windows.filter((w) => w.foreground);
      assert.equal(foreground.length, 1);
      assert.deepEqual(foreground[0].rect, monitors[0].rect, 'the first monitor\'s window is in front');

      // Small moves (within the jitter limit) make the windows set the cursor: none. Wine may
      // take a moment to route the first one to the window under the cursor. They are taken from
      // the watcher's own start point, and the key or click waits until Windows has the cursor at
      // its new place, so that the move is over before the input comes.
      let seen = null;
      let place = null;
      for (let i = 0; i < 10 && !(seen?.cursor === 0 && seen.x === place[0] && seen.y === place[1]); i++) {
        place = [start.x + 2 + (i % 2), start.y + 1];
        pointer(...place);
        await delay(100);
        seen = (await wintool(['cursor']))[0];
      }
      assert.equal(seen.cursor, 0, 'no cursor over a screen window');
      assert.deepEqual([seen.x, seen.y], place, 'the cursor where the last small move put it');
      assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'jitter ended the run: ' + texts(temp.readHostLog()).join(' | '));

      const sent = await wintool([input, ...(input === 'key' ? [0x20] : [])]);
      assert.equal(sent[0].sent, 2);
      const end = await run.exited;
      assert.equal(end.exit, 0);
      const log = temp.readHostLog();
      const last = log.at(-1);
      assert.equal(last.text, 'leave: ending self');
      assert.ok(last.tick - sent[0].tick < 1000, `ended ${last.tick - sent[0].tick} ms after the ${input}`);
      // The window procedure ended the run. The input watcher takes the same input for a key
      // (the cursor rests where its last poll saw it) a poll or two later, so its line may fall
      // among the leave sequence's when the host is still there.
      const host = texts(log).filter((t) => !t.startsWith('input: '));
      assert.deepEqual(host.slice(-5), [
        'message loop ended',
        'leave: ending children',
        'tree: []',
        'leave: ended 0 web view processes',
        'leave: ending self',
      ]);
    } finally {
      await run?.stop();
      temp.cleanup();
    }
  });
}
