// Windows may start the screen saver by a path it did not quote: with a blank in that path the
// program path ends at the blank and its rest comes before the switch. Such a start is still a
// full-screen run, and a key still ends it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';

test('a start as OrvessaNight.scr "Night\\OrvessaNight.scr" /s is a full-screen run', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    await wintool(['move', 640, 512]);
    await delay(300);
    run = await launch(paths.scr, ['Night\\OrvessaNight.scr', '/s'], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 30000 });
    const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    const start = texts(lines).find((t) => t.startsWith('args '));
    assert.match(start ?? '', /, "Night\\\\OrvessaNight\.scr", "\/s"\] /, 'the arguments as they arrived');
    assert.ok(texts(lines).some((t) => t.startsWith('watching input')), texts(lines).join('\n'));
    const monitors = await wintool(['monitors']);
    const windows = await windowsOf('OrvessaNight', { pid: run.pid, min: monitors.length, waitMs: 10000 });
    assert.equal(windows.length, monitors.length, 'one screen window per monitor');
    assert.equal((await windowsOf('#32770', { pid: run.pid })).length, 0, 'no settings message');
    assert.equal((await wintool(['key', 0x20]))[0].sent, 2);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
