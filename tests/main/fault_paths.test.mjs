// Fault paths of a full-screen run, staged by the tree probe build around the unchanged host: a
// window thread that stops answering (the input watcher then ends the tree and the host itself),
// also with a log file that has become slow, and a child that exits between the process snapshot
// and the walk over it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeTempDir, paths, texts, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';

const LOCAL = 'C:\\orvessa-test-local';

async function probeRun(temp, env) {
  return launch(paths.probe, ['/s'], {
    temp,
    env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_WINTOOL: winPath(paths.wintool), LOCALAPPDATA: LOCAL, ...env },
    timeoutMs: 40000,
  });
}

const probeIds = (t) => {
  const probe = /^probe: child (\d+) grandchild (\d+)$/.exec(t.find((line) => line.startsWith('probe: child ')) ?? '');
  assert.ok(probe, t.join('\n'));
  return [Number(probe[1]), Number(probe[2])];
};

const treeIds = (t) => {
  const tree = t.filter((line) => /^tree: \[/.test(line));
  assert.equal(tree.length, 1, t.join('\n'));
  return JSON.parse(tree[0].slice('tree: '.length));
};

// The IDs of the walk over the snapshot taken after the ending, if it found any.
const laterIds = (t) => {
  const later = t.filter((line) => line.startsWith('tree: later ['));
  assert.ok(later.length <= 1, t.join('\n'));
  return later.length ? JSON.parse(later[0].slice('tree: later '.length)) : [];
};

async function noneAlive(ids) {
  const alive = (await wintool(['alive', ...ids]))[0];
  assert.deepEqual(Object.values(alive), ids.map(() => false), JSON.stringify(alive));
}

// Where the window thread stops: in the message loop once the pages are up, or while the first
// page still waits for its environment (the runtime's answer would come after the stall).
const STALLS = [
  { name: 'in the message loop', env: { ORVESSA_TEST_STALL_AFTER: '5000' }, pages: 2 },
  { name: 'while the first page is being created', env: { ORVESSA_TEST_STALL_AFTER: '1500', ORVESSA_STANDIN_ENVIRONMENT_DELAY: '20000' }, pages: 0 },
];

for (const stall of STALLS) {
  test(`a window thread that stops answering ${stall.name}: the input watcher ends the tree and the host`, async () => {
    const temp = makeTempDir();
    let run = null;
    try {
      const standin = installStandin(temp);
      run = await probeRun(temp, { ...standin.env, ...stall.env });
      const stalled = await waitForLog(
        temp,
        (l) => texts(l).includes('probe: window thread stalls') && texts(l).some((t) => t.startsWith('watching input')),
        20000,
      );
      assert.ok(texts(stalled).includes('probe: window thread stalls'), texts(stalled).join('\n'));
      const [child, grandchild] = probeIds(texts(stalled));
      assert.equal(calls(standin.records(), 'NavigateToString').length, stall.pages);
      const [browser] = calls(standin.records(), 'CreateWebViewEnvironmentWithOptionsInternal').map((r) => r.value.browser);
      assert.ok(browser > 0, 'the runtime started its browser process');

      await wintool(['key', 0x20]);
      const end = await run.exited;
      assert.equal(end.exit, 0);

      const log = temp.readHostLog();
      const t = texts(log);
      const fired = log.find((l) => l.text.startsWith('input: moved 0, last input '));
      const gaveUp = log.find((l) => l.text === 'input watcher: window thread never left');
      assert.ok(fired && gaveUp, t.join('\n'));
      // Exactly the watcher's own end: no line of the window thread's sequence.
      const after = t.slice(t.indexOf(gaveUp.text));
      assert.equal(after.length, 3, t.join('\n'));
      assert.match(after[1], /^tree: \[/);
      assert.equal(after[2], 'leave: ending self');
      for (const line of ['message loop ended', 'leave: ending children']) assert.ok(!t.includes(line), t.join('\n'));
      assert.ok(!t.some((line) => line.startsWith('leave: ended ')), t.join('\n'));
      assert.ok(!t.some((line) => /^tree: (open|terminate) /.test(line)), t.join('\n'));

      // The watcher waited its half second for the window thread, and not much longer.
      const waited = gaveUp.tick - fired.tick;
      assert.ok(waited >= 490, `gave up after ${waited} ms`);
      const ended = log.at(-1).tick - fired.tick;
      assert.ok(ended < 5000, `ended ${ended} ms after the watcher fired`);

      const ids = treeIds(t);
      for (const id of [child, grandchild, browser]) assert.ok(ids.includes(id), `${id} in ${ids}`);
      await noneAlive(ids);
    } finally {
      await run?.stop();
      temp.cleanup();
    }
  });
}

// With the host's job, the orphan is known to be the host's whatever its recorded parent, and is
// ended; without one (the probe's job refused), its recorded parent ID may have been anybody's.
for (const job of [true, false]) {
test(`a child that exits between the snapshot and the walk is logged, and what is recorded below it is ${job ? 'ended by the job' : 'left alone without a job'}`, async () => {
  const temp = makeTempDir();
  let run = null;
  let orphan = 0;
  try {
    run = await probeRun(temp, { ORVESSA_TEST_EXIT_IN_WALK: '1', 'ProgramFiles(x86)': temp.winDir, ...(job ? {} : { ORVESSA_TEST_NO_JOB: '1' }) });
    const armed = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 20000);
    const [child, grandchild] = probeIds(texts(armed));
    const leaving = /^probe: leaving child (\d+) grandchild (\d+)$/.exec(texts(armed).find((t) => t.startsWith('probe: leaving')) ?? '');
    assert.ok(leaving, texts(armed).join('\n'));
    const gone = Number(leaving[1]);
    orphan = Number(leaving[2]);
    assert.ok(orphan > 0, 'the leaving child has a child of its own');
    assert.deepEqual((await wintool(['alive', gone, orphan]))[0], { [gone]: true, [orphan]: true });

    // WM_CLOSE rather than a key: the walk waits for the exit, and a key would also fire the input
    // watcher, which would end the tree a second time if that wait passed its half second.
    const [first] = await windowsOf('OrvessaNight', { pid: run.pid, min: 1, waitMs: 10000 });
    await wintool(['close', first.hwnd]);
    assert.equal((await run.exited).exit, 0);

    const t = texts(temp.readHostLog());
    assert.ok(!t.some((line) => line.startsWith('input')), t.join('\n'));
    const left = t.indexOf(`probe: child ${gone} left after the snapshot`);
    assert.ok(left >= 0, t.join('\n'));
    const ids = treeIds(t);
    assert.ok(t.indexOf(`tree: ${JSON.stringify(ids).replace(/,/g, ', ')}`) > left, 'the walk came after the exit');
    for (const id of [child, grandchild, gone]) assert.ok(ids.includes(id), `${id} in ${ids}`);
    const later = laterIds(t);
    assert.equal(ids.includes(orphan) || later.includes(orphan), job, `${orphan} in ${ids} or ${later}`);
    // Under Wine the console host of the exiting child goes with it, and may fail to open too.
    const failures = t.filter((line) => /^tree: (open|terminate) /.test(line));
    assert.ok(failures.some((line) => new RegExp(`^tree: open ${gone} failed [1-9]\\d*$`).test(line)), t.join('\n'));
    for (const id of [child, grandchild]) assert.ok(!failures.some((line) => line.includes(` ${id} `)), t.join('\n'));
    assert.ok(t.includes(`leave: ended ${ids.length + later.length - failures.length} web view processes`), t.join('\n'));
    assert.equal(t.at(-1), 'leave: ending self');
    await noneAlive([...ids, ...later]);
    assert.deepEqual((await wintool(['alive', orphan]))[0], { [orphan]: !job });
  } finally {
    await run?.stop();
    if (orphan) await wintool(['kill', orphan]);
    temp.cleanup();
  }
});
}

test('a slow log file does not hold up the end: the input watcher ends the tree and the host all the same', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    // Every write after "probe: window thread stalls" (the watcher's and the ending's) takes 4 s longer.
    run = await probeRun(temp, { ...standin.env, ORVESSA_TEST_STALL_AFTER: '5000', ORVESSA_TEST_SLOW_LOG: '4000' });
    const stalled = await waitForLog(
      temp,
      (l) => texts(l).includes('probe: window thread stalls') && texts(l).some((t) => t.startsWith('watching input')),
      20000,
    );
    const [child, grandchild] = probeIds(texts(stalled));
    const [browser] = calls(standin.records(), 'CreateWebViewEnvironmentWithOptionsInternal').map((r) => r.value.browser);
    assert.ok(browser > 0, 'the runtime started its browser process');

    const pressed = Date.now();
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    // The watcher's half second, the log's bound and the walk; a wait for each of the watcher's
    // lines would take 16 s and more.
    const took = Date.now() - pressed;
    assert.ok(took < 4000, `ended ${took} ms after the key`);

    // Only the window thread could have written more, and it stalled.
    const t = texts(temp.readHostLog());
    assert.equal(t.at(-1), 'probe: window thread stalls', t.join('\n'));
    await noneAlive([child, grandchild, browser]);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
