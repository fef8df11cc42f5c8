// The debug log written by several threads of one process at once: every line lands, whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, makeTempDir, paths } from '../wine/harness.mjs';

const writers = join(paths.buildDir, 'wine-helpers', 'log_writers.exe');

test('four threads writing 2000 lines each at once lose none and mix none', async () => {
  const temp = makeTempDir();
  try {
    const run = await launch(writers, [4, 2000], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, chosen: null, timeoutMs: 60000 });
    assert.equal((await run.exited).exit, 0);
    const log = temp.readLog();
    const bad = log.filter((l) => l.tick === null || !/^writer [0-3] line \d+$/.test(l.text));
    assert.deepEqual(bad.slice(0, 5), [], 'every line is one whole line with its tick');
    for (let t = 0; t < 4; t++) {
      // Each thread's lines in its own order, none missing.
      const mine = log.filter((l) => l.text.startsWith(`writer ${t} `)).map((l) => Number(l.text.split(' ').at(-1)));
      const expected = Array.from({ length: 2000 }, (_, i) => i);
      const missing = expected.filter((i) => !mine.includes(i));
      assert.deepEqual(missing.slice(0, 10), [], `writer ${t}: ${missing.length} lines lost`);
      assert.deepEqual(mine, expected, `writer ${t}: its lines in order`);
    }
  } finally {
    temp.cleanup();
  }
});
