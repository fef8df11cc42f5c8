// The end of a run ends the host's descendants, grandchildren included. The test build
// OrvessaNightTreeProbe.scr is the host with a different process entry that first puts itself into
// the host's job (as a run does), then starts `wintool tree-child` (which starts `wintool sleep`)
// and logs both IDs. A host ended from outside takes what it started with it (its job's end).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeTempDir, paths, startTool, texts, until, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';

const NO_JOB = 'job: create failed 5, walking the tree instead';

for (const job of [true, false]) {
test(`a full-screen run ends its child and grandchild processes (${job ? 'by its job' : 'by the walk, without a job'})`, async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(paths.probe, ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_WINTOOL: winPath(paths.wintool), ...(job ? {} : { ORVESSA_TEST_NO_JOB: '1' }) },
      timeoutMs: 30000,
    });
    const armed = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    assert.equal(texts(armed)[0] === NO_JOB, !job, texts(armed).join('\n'));
    const probe = /^probe: child (\d+) grandchild (\d+)$/.exec(texts(armed).filter((t) => t !== NO_JOB)[0] ?? '');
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
}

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

// The stand-in runtime's browser lives a minute unless ended. Started as the host's child, or
// apart from the host's tree by a launcher that exits (its parent then names no process); in a
// full-screen run and in a preview.
const KILLED = [
  { name: 'a full-screen run, its child', preview: false, env: {} },
  { name: 'a full-screen run, started apart', preview: false, env: { ORVESSA_STANDIN_DETACHED: '1' } },
  { name: 'a preview, its child', preview: true, env: {} },
];
for (const c of KILLED) {
  test(`a host ended from outside leaves no browser process running (${c.name})`, async () => {
    const temp = makeTempDir();
    const parent = c.preview ? startTool(['parent', 60000, 300], { timeoutMs: 90000 }) : null;
    let run = null;
    let browser = 0;
    let hwnd = 0;
    try {
      const standin = installStandin(temp);
      if (parent) hwnd = (await parent.waitFor((l) => 'hwnd' in l)).hwnd;
      const args = c.preview ? ['/p', hwnd] : ['/s'];
      run = await launch(paths.scr, args, {
        temp,
        env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: winPath(temp.dir), ...c.env },
        timeoutMs: 30000,
      });
      const ids = await until('the pages reported their browser', () => {
        const reported = calls(standin.records(), 'get_BrowserProcessId').map((r) => Number(r.value));
        return reported.length > 0 && reported;
      });
      browser = ids[0];
      assert.ok(browser > 0 && ids.every((id) => id === browser), JSON.stringify(ids));
      if (!c.preview) await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
      assert.deepEqual((await wintool(['alive', browser]))[0], { [browser]: true });

      await wintool(['kill', run.pid]);
      assert.equal((await run.exited).exit, 137);
      const t = texts(temp.readHostLog());
      assert.ok(!t.some((line) => line.startsWith('job: ') || line.startsWith('tree: ')), t.join('\n'));
      await until('the browser process ended with its host', async () => !(await wintool(['alive', browser]))[0][browser], 5000);
      browser = 0;
    } finally {
      await run?.stop();
      if (browser) await wintool(['kill', browser]);
      if (hwnd) await wintool(['close', hwnd]);
      await parent?.done;
      temp.cleanup();
    }
  });
}
