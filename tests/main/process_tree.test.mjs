// The end of a run ends the host's descendants, grandchildren included. The test build
// OrvessaNightTreeProbe.scr is the host with a different process entry that first starts
// `wintool tree-child` (which starts `wintool sleep`) and logs both IDs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeTempDir, paths, texts, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';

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
    // The input watcher takes the same key for a key too; its line may fall anywhere in the ending.
    assert.equal(t.filter((line) => !line.startsWith('input: ')).at(-1), 'leave: ending self');

    const alive = (await wintool(['alive', ...ids]))[0];
    assert.deepEqual(Object.values(alive), ids.map(() => false), JSON.stringify(alive));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a child started after the walk took its snapshot is ended too', async () => {
  const temp = makeTempDir();
  let run = null;
  let late = 0;
  try {
    run = await launch(paths.probe, ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_WINTOOL: winPath(paths.wintool), ORVESSA_TEST_LATE_CHILD: '1' },
      timeoutMs: 30000,
    });
    await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    // WM_CLOSE rather than a key, so that the input watcher does not end the tree a second time.
    const [first] = await windowsOf('OrvessaNight', { pid: run.pid, min: 1, waitMs: 10000 });
    await wintool(['close', first.hwnd]);
    assert.equal((await run.exited).exit, 0);

    const t = texts(temp.readHostLog());
    const started = /^probe: late child (\d+) started after the snapshot$/.exec(t.find((line) => line.startsWith('probe: late child')) ?? '');
    assert.ok(started, t.join('\n'));
    late = Number(started[1]);
    const tree = t.filter((line) => line.startsWith('tree: ['));
    assert.equal(tree.length, 1, t.join('\n'));
    const ids = JSON.parse(tree[0].slice('tree: '.length));
    assert.ok(!ids.includes(late), 'the first walk did not see it');
    const later = t.filter((line) => line.startsWith('tree: later ['));
    assert.equal(later.length, 1, t.join('\n'));
    const laterIds = JSON.parse(later[0].slice('tree: later '.length));
    assert.ok(laterIds.includes(late), later[0]);
    assert.ok(t.indexOf(tree[0]) < t.indexOf(later[0]), 'after the first list');
    assert.ok(!t.some((line) => /^tree: (open|terminate) /.test(line)), t.join('\n'));
    assert.ok(t.includes(`leave: ended ${ids.length + laterIds.length} web view processes`), t.join('\n'));
    assert.equal(t.at(-1), 'leave: ending self');
    const alive = (await wintool(['alive', ...ids, ...laterIds]))[0];
    assert.deepEqual(Object.values(alive), [...ids, ...laterIds].map(() => false), JSON.stringify(alive));
    late = 0;
  } finally {
    await run?.stop();
    if (late) await wintool(['kill', late]);
    temp.cleanup();
  }
});
