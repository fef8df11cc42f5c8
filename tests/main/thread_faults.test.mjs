// Threads of the host that cannot start (the thread probe build fails every CreateThread of the
// host's own code): each watcher says so in the log. A run cannot go on without its input watcher
// and ends at once; a preview goes on without its parent watcher and still ends with its parent,
// whose end destroys the child window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, startTool, texts, wintool } from '../wine/harness.mjs';

const threadProbe = join(paths.buildDir, 'OrvessaNightThreadProbe.scr');
const FAIL = { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_THREADS_FAIL: '1' };
const ERROR_NOT_ENOUGH_MEMORY = 8;

test('an input watcher that cannot start ends the run at once, with a log line', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(threadProbe, ['/s'], { temp, env: FAIL, timeoutMs: 20000 });
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readHostLog());
    assert.deepEqual(t.slice(1), [`input watcher: thread failed ${ERROR_NOT_ENOUGH_MEMORY}`, 'tree: []', 'leave: ending self']);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a preview parent watcher that cannot start is logged; the preview still ends with its parent', async () => {
  const temp = makeTempDir();
  const parent = startTool(['parent', 4000, 1500], { timeoutMs: 30000 });
  let run = null;
  try {
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(threadProbe, ['/p', String(made.hwnd)], { temp, env: FAIL, timeoutMs: 20000 });
    await delay(1500);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'the preview goes on');
    assert.deepEqual(texts(temp.readHostLog()).slice(1), [`preview parent watcher: thread failed ${ERROR_NOT_ENOUGH_MEMORY}`]);

    const destroyed = await parent.waitFor((l) => 'destroyed' in l, 15000);
    assert.equal((await run.exited).exit, 0);
    const log = temp.readHostLog();
    assert.deepEqual(texts(log).slice(2), ['tree: []', 'leave: ending self']);
    assert.ok(log.at(-1).tick - destroyed.destroyed < 1100, `ended ${log.at(-1).tick - destroyed.destroyed} ms after the parent`);
  } finally {
    await run?.stop();
    await parent.done;
    temp.cleanup();
  }
});

test('the thread probe starts threads as usual without the switch', async () => {
  // Its premise: the probe itself is the unchanged host.
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(threadProbe, ['/s'], { temp, env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_NIGHT_QUIT_AFTER: '0' }, timeoutMs: 20000 });
    assert.equal((await run.exited).exit, 0);
    const t = texts(temp.readHostLog());
    assert.ok(t.some((x) => x.startsWith('watching input from ')), t.join('\n'));
    assert.ok(!t.some((x) => x.includes('thread failed')), t.join('\n'));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
