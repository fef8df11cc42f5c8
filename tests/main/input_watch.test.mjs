// The input watcher over pages that hold the focus and never answer (the stand-in runtime posts
// no page message): a key or a click reaches neither the screen windows nor a page, so the watcher
// alone ends the run, wherever the cursor rests after a nudge. Moves are the X server's pointer
// motion, which Wine takes with its place and time together.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, pointer, startTool, texts, waitForLog, windowsOf, winPath, wintool } from '../wine/harness.mjs';
import { spawnSync } from 'node:child_process';
import { calls, installStandin } from '../standin/standin.mjs';

async function silentPagesRun(temp) {
  const standin = installStandin(temp);
  // The cursor rests before the watcher takes its start point.
  await wintool(['move', 640, 512]);
  await delay(300);
  const run = await launch(paths.scr, ['/s'], {
    temp,
    env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: temp.winDir },
    timeoutMs: 30000,
  });
  const lines = await waitForLog(
    temp,
    (l) => texts(l).some((t) => t.startsWith('watching input')) && calls(standin.records(), 'MoveFocus').length === 2,
    15000,
  );
  const armed = /^watching input from (-?\d+),(-?\d+) last (\d+)$/.exec(texts(lines).find((t) => t.startsWith('watching')) ?? '');
  assert.ok(armed, texts(lines).join('\n'));
  assert.equal(calls(standin.records(), 'MoveFocus').length, 2, 'both pages took the focus');
  return { run, standin, x: Number(armed[1]), y: Number(armed[2]), t0: Number(armed[3]) };
}

const isAlive = async (pid) => (await wintool(['alive', pid]))[0][pid];

for (const input of ['key', 'click']) {
  test(`a ${input} after a 4 pixel nudge ends the run while the pages do not answer`, async () => {
    const temp = makeTempDir();
    let run = null;
    try {
      const started = await silentPagesRun(temp);
      run = started.run;
      const { x, y, t0, standin } = started;
      const log = () => texts(temp.readHostLog()).join('\n');

      // A nudge, jitter that lands back on the start point, and the nudge again: all jitter.
      for (const [px, py] of [[x + 4, y], [x, y], [x + 2, y + 2]]) {
        pointer(px, py);
        await delay(600);
        assert.equal(await isAlive(run.pid), true, `moving to ${px},${py} ended the run:\n${log()}`);
      }
      assert.ok(!texts(temp.readHostLog()).some((t) => t.startsWith('input:')), log());

      const [sent] = await wintool([input, ...(input === 'key' ? [0x20] : [])]);
      assert.equal(sent.sent, 2);
      const end = await run.exited;
      assert.equal(end.exit, 0, log());
      const host = temp.readHostLog();
      const fired = host.find((l) => l.text.startsWith('input: moved '));
      assert.ok(fired, log());
      const seen = /^input: moved (\d+), last input (\d+) -> (\d+)$/.exec(fired.text);
      assert.ok(seen, fired.text);
      assert.equal(Number(seen[1]), 4, 'the cursor rested 4 pixels off its start');
      assert.equal(Number(seen[2]), t0);
      assert.notEqual(Number(seen[3]), t0, 'a new input time');
      assert.ok(fired.tick - sent.tick < 1000, `the watcher fired ${fired.tick - sent.tick} ms after the ${input}`);
      assert.ok(!texts(host).includes('message loop ended'), 'the watcher, not a window, ended the run');
      assert.equal(texts(host).at(-1), 'leave: ending self');
      assert.deepEqual(calls(standin.records(), 'page_message'), [], 'no page answered');
    } finally {
      await run?.stop();
      temp.cleanup();
    }
  });
}

// Input as raw input reports it. Wine gives raw input to a registered sink for the X server's own
// keys and motion, so these go through it as on Windows.
const xdotool = (...args) => {
  const done = spawnSync('xdotool', args.map(String), { stdio: 'ignore', timeout: 10000 });
  if (done.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed`);
};

test('a key through raw input ends the run at once while the pages do not answer', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const started = await silentPagesRun(temp);
    run = started.run;
    const log = () => texts(temp.readHostLog()).join('\n');
    const sent = Date.now();
    xdotool('key', 'space');
    const end = await run.exited;
    const took = Date.now() - sent;
    assert.equal(end.exit, 0, log());
    const t = texts(temp.readHostLog());
    const cause = t.indexOf('input: key by raw input');
    assert.ok(cause >= 0, log());
    const seen = /^input: moved 0, last input (\d+) -> (\d+)$/.exec(t[cause + 1] ?? '');
    assert.ok(seen, log());
    assert.equal(Number(seen[1]), started.t0);
    assert.ok(!t.some((l) => l.startsWith('input: raw input')), 'raw input was registered');
    assert.ok(took < 3000, `the run ended ${took} ms after the key`);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a jitter of one pixel that leaves the cursor where it was, with new input times, does not end the run', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const { run: started, x, y, t0 } = await silentPagesRun(temp);
    run = started;
    // Out and back within a few milliseconds: the polls see the cursor at rest and new input
    // times, as with a fine mouse on a bumped desk; raw input sees the motion.
    for (let i = 0; i < 10; i++) {
      xdotool('mousemove', x + 1, y, 'mousemove', x, y);
      await delay(150);
    }
    await delay(500);
    assert.equal(await isAlive(run.pid), true, texts(temp.readHostLog()).join('\n'));
    const cursor = (await wintool(['cursor']))[0];
    assert.deepEqual([cursor.x, cursor.y], [x, y]);
    const [info] = await wintool(['alive', run.pid]);
    assert.equal(info[run.pid], true);
    assert.ok(!texts(temp.readHostLog()).some((l) => l.startsWith('input:')), texts(temp.readHostLog()).join('\n'));
    // The mouse still ends it once it truly moves.
    pointer(x + 30, y);
    assert.equal((await run.exited).exit, 0);
    const fired = texts(temp.readHostLog()).find((l) => l.startsWith('input: moved '));
    assert.match(fired ?? '', new RegExp(`^input: moved 30, last input ${t0} -> \\d+$`));
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

const WM_DISPLAYCHANGE = 0x7e;

test('a log whose writes take 15 s does not hold up a move\'s end', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    pointer(640, 512);
    await delay(300);
    // From the watcher's first line on, every write to the log takes 15 s.
    run = await launch(join(paths.buildDir, 'OrvessaNightTreeProbe.scr'), ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_SLOW_LOG: '15000', ORVESSA_TEST_SLOW_LOG_AFTER: 'watching input from ' },
      timeoutMs: 60000,
    });
    await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    // A display change: the watcher takes its start again and has a line to write.
    const [first] = await windowsOf('OrvessaNight', { pid: run.pid, min: 1 });
    await wintool(['post', first.hwnd, WM_DISPLAYCHANGE, 32, 0]);
    await delay(1500);
    assert.equal(await isAlive(run.pid), true);
    const moved = Date.now();
    pointer(640 + 448, 512);
    const end = await run.exited;
    const took = Date.now() - moved;
    assert.equal(end.exit, 0);
    // The poll, the ending's bounded lines (1 s in all) and the window thread's 500 ms, with room
    // for a loaded machine; 13 s when the watcher waited on its line.
    assert.ok(took < 4000, `the run ended ${took} ms after the move`);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

test('a monitor that comes and goes every 1.2 s does not stop a 400 pixel move from ending the run', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const monitorScript = join(temp.dir, 'monitors.txt');
    const monitors = (list) => writeFileSync(monitorScript, list.map((m) => m.join(' ') + '\n').join(''));
    const ONE = [0, 0, 1280, 1024, '\\\\.\\DISPLAY1'];
    const TWO = [1280, 0, 2304, 768, '\\\\.\\DISPLAY2'];
    monitors([ONE, TWO]);
    pointer(640, 512);
    await delay(300);
    run = await launch(join(paths.buildDir, 'OrvessaNightLayoutProbe.scr'), ['/s'], {
      temp,
      timeoutMs: 60000,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_MONITORS: winPath(monitorScript) },
    });
    await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 15000);
    let flapping = true;
    const flap = (async () => {
      for (let n = 0; flapping; n++) {
        monitors(n % 2 ? [ONE, TWO] : [ONE]);
        for (const w of await windowsOf('OrvessaNight', { pid: run.pid })) await wintool(['post', w.hwnd, WM_DISPLAYCHANGE, 32, 0]);
        await delay(1200);
      }
    })();
    await delay(2500); // the flapping under way
    const moved = Date.now();
    let ended = false;
    run.exited.then(() => { ended = true; });
    for (let i = 0; i < 28 && !ended; i++) {
      pointer(i % 2 ? 640 : 1040, 512);
      await delay(357);
    }
    flapping = false;
    await flap.catch(() => {});
    assert.ok(ended, 'the moves did not end the run: ' + texts(temp.readLog()).join(' | '));
    assert.ok(Date.now() - moved < 6000);
    assert.ok(texts(temp.readLog()).some((t) => t.startsWith('input: display changed')), 'the layout changed');
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});

// A key held since before the start is let go after it: a release ends nothing, a press does.
// Each is sent alone (SendInput), through raw input over pages that never answer.
test('a key let go alone ends nothing; a key pressed alone ends the run, through raw input', async () => {
  const temp = makeTempDir();
  let run = null;
  let held = false;
  try {
    const started = await silentPagesRun(temp);
    run = started.run;
    const log = () => texts(temp.readHostLog()).join('\n');
    assert.equal((await wintool(['keyup', 0x41]))[0].sent, 1);
    await delay(1200);
    assert.equal(await isAlive(run.pid), true, `a key let go ended the run:\n${log()}`);
    assert.ok(!texts(temp.readHostLog()).some((t) => t.startsWith('input:')), log());
    const [sent] = await wintool(['keydown', 0x41]);
    held = true;
    assert.equal(sent.sent, 1);
    assert.equal((await run.exited).exit, 0, log());
    const host = temp.readHostLog();
    const cause = texts(host).indexOf('input: key by raw input');
    assert.ok(cause >= 0, log());
    assert.match(texts(host)[cause + 1] ?? '', new RegExp(`^input: moved 0, last input ${started.t0} -> \\d+$`));
    assert.ok(host[cause].tick - sent.tick < 1000, `the watcher fired ${host[cause].tick - sent.tick} ms after the key`);
  } finally {
    if (held) await wintool(['keyup', 0x41]);
    await run?.stop();
    temp.cleanup();
  }
});

// A program that may not take the foreground (the probe's SetForegroundWindow fails, and its
// screen windows are not activated when shown): the program in front keeps the keyboard, so the
// watcher holds low-level hooks that take the key for itself.
async function refusedForegroundRun(temp) {
  const below = startTool(['keys', 30000], { timeoutMs: 40000 });
  assert.equal((await below.waitFor((l) => 'activated' in l)).activated, true);
  pointer(640, 512);
  await delay(300);
  const run = await launch(join(paths.buildDir, 'OrvessaNightForegroundProbe.scr'), ['/s'], {
    temp,
    env: { ORVESSA_NIGHT_DEBUG: '' },
    timeoutMs: 40000,
  });
  const lines = await waitForLog(
    temp,
    (l) => texts(l).some((t) => t.startsWith('watching input')) && texts(l).includes('input: hooks hold keyboard and mouse'),
    15000,
  );
  const t = texts(lines);
  assert.ok(t.includes('foreground: refused'), t.join('\n'));
  const front = (await wintool(['foreground']))[0];
  assert.equal(front.class, 'OrvessaTestKeys', 'the program below keeps the foreground');
  const armed = /^watching input from (-?\d+),(-?\d+) last (\d+)$/.exec(t.find((l) => l.startsWith('watching')));
  return { run, below, x: Number(armed[1]), y: Number(armed[2]) };
}

test('where the foreground is refused, a key ends the run without reaching the program in front', async () => {
  const temp = makeTempDir();
  let started = null;
  try {
    started = await refusedForegroundRun(temp);
    const { run, below } = started;
    await delay(300);
    // Through the system's input, to whatever has the keyboard: the program in front.
    await wintool(['key', 0x41]);
    assert.equal((await run.exited).exit, 0);
    await delay(300);
    assert.deepEqual(below.lines.filter((l) => 'key' in l), [], 'no key reached the program in front');
    const host = texts(temp.readHostLog());
    const cause = host.indexOf('input: key by hook');
    assert.ok(cause >= 0, host.join('\n'));
    assert.match(host[cause + 1] ?? '', /^input: moved 0, last input \d+ -> \d+$/);
    // Let go before the ending's lines (up to a second on a slow log) and the walk of the tree, during
    // which the thread handles no message: every input of the system would wait on the hooks.
    // (Windows's LowLevelHooksTimeout, and its removal of a hook that keeps it waiting, are not
    // Wine's: under Wine a key is not held up either way.)
    assert.ok(host.indexOf('input: hooks released') >= 0 && host.indexOf('input: hooks released') < cause, host.join('\n'));
  } finally {
    await started?.run.stop();
    await started?.below.stop();
    temp.cleanup();
  }
});

test('where the foreground is refused, a key let go alone ends nothing and one pressed alone ends the run', async () => {
  const temp = makeTempDir();
  let started = null;
  let held = false;
  try {
    started = await refusedForegroundRun(temp);
    const { run, below } = started;
    const log = () => texts(temp.readHostLog()).join('\n');
    await delay(300);
    assert.equal((await wintool(['keyup', 0x41]))[0].sent, 1);
    await delay(1200);
    assert.equal(await isAlive(run.pid), true, `a key let go ended the run:\n${log()}`);
    await wintool(['keydown', 0x41]);
    held = true;
    assert.equal((await run.exited).exit, 0);
    await delay(300);
    assert.deepEqual(below.lines.filter((l) => 'key' in l), [], 'no key reached the program in front');
    const host = texts(temp.readHostLog());
    const cause = host.indexOf('input: key by hook');
    assert.ok(cause >= 0, host.join('\n'));
  } finally {
    if (held) await wintool(['keyup', 0x41]);
    await started?.run.stop();
    await started?.below.stop();
    temp.cleanup();
  }
});

// The hooks let moves go on, and each hook point is where the cursor goes. The moves come a good
// second apart, so that raw input sees no quick move in them. (Under Wine the cursor read back
// stays where the X server's pointer is, which a move sent through a hook does not warp; the hook
// points add up all the same. A move that a hook takes makes Wine's next hook point meaningless.)
test('where the foreground is refused, moves of 3 pixels an event add up: 8 pixels are jitter, 11 end the run', async () => {
  const temp = makeTempDir();
  let started = null;
  try {
    started = await refusedForegroundRun(temp);
    const { run } = started;
    const log = () => texts(temp.readHostLog()).join('\n');
    let offset = 0;
    for (const step of [3, 3, 2]) {
      assert.equal((await wintool(['nudge', step, 0]))[0].sent, 1);
      offset += step;
      await delay(1200);
      assert.equal(await isAlive(run.pid), true, `${offset} pixels ended the run:\n${log()}`);
    }
    const [sent] = await wintool(['nudge', 3, 0]);
    assert.equal((await run.exited).exit, 0);
    const host = temp.readHostLog();
    const cause = host.find((l) => l.text === 'input: motion by hook');
    assert.ok(cause, log());
    assert.ok(cause.tick - sent.tick < 1000, `the watcher fired ${cause.tick - sent.tick} ms after the move`);
    assert.match(texts(host)[texts(host).indexOf(cause.text) + 1] ?? '', /^input: moved 11, last input \d+ -> \d+$/);
  } finally {
    await started?.run.stop();
    await started?.below.stop();
    temp.cleanup();
  }
});
