// The end of a run ends the host's descendants, grandchildren included. The test build
// OrvessaNightTreeProbe.scr is the host with a different process entry that first starts
// `wintool tree-child` (which starts `wintool sleep`) and logs both IDs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeTempDir, paths, texts, waitForLog, winPath, wintool } from '../wine/harness.mjs';

test('a full-screen run ends its child and grandchild processes', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(paths.probe, ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_WINTOOL: winPath(paths.wintool) },
      timeoutMs: 30000,
    });
    const armed = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    const probe = /^probe: child (\d+) grandchild (\d+)$/.exec(texts(armed)[0] ?? '');
    assert.ok(probe, texts(armed).join('\n'));
    const [child, grandchild] = [Number(probe[1]), Number(probe[2])];
    assert.ok(grandchild > 0, 'the grandchild was found');
    assert.deepEqual((await wintool(['alive', child, grandchild]))[0], { [child]: true, [grandchild]: true });

    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);

    const t = texts(temp.readHostLog());
    const tree = t.find((line) => line.startsWith('tree: '));
    const ids = JSON.parse(tree.slice('tree: '.length));
    assert.ok(ids.includes(child) && ids.includes(grandchild), tree);
    assert.ok(ids.indexOf(child) < ids.indexOf(grandchild), 'children come before their descendants');
    assert.ok(!ids.includes(run.pid), 'the host is not in its own tree');
    assert.ok(t.includes(`leave: ended ${ids.length} web view processes`), t.join('\n'));
    assert.ok(!t.some((line) => /^tree: (open|terminate) /.test(line)), t.join('\n'));
    assert.equal(t.at(-1), 'leave: ending self');

    const alive = (await wintool(['alive', ...ids]))[0];
    assert.deepEqual(Object.values(alive), ids.map(() => false), JSON.stringify(alive));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
