// The debug log's two switches, and lines that hold line breaks. The settings mode is used as
// the quickest run that writes its start line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { isPageLine, launch, makeTempDir, paths, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';
import { rmSync } from 'node:fs';

async function settingsRun(temp, env, exe = paths.scr) {
  const run = await launch(exe, ['/c'], { temp, env, timeoutMs: 20000 });
  try {
    const boxes = await windowsOf('#32770', { pid: run.pid, min: 1, waitMs: 10000 });
    assert.equal(boxes.length, 1);
    await wintool(['close', boxes[0].hwnd]);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run.stop();
  }
}

const cases = [
  { name: 'the variable set to the empty value writes', env: { ORVESSA_NIGHT_DEBUG: '' }, writes: true },
  { name: 'the variable with a value writes', env: { ORVESSA_NIGHT_DEBUG: '0' }, writes: true },
  { name: 'a marker folder writes', marker: 'folder', writes: true },
  { name: 'a marker file writes', marker: 'file', writes: true },
  { name: 'neither writes no file', writes: false },
];

for (const c of cases) {
  test(c.name, async () => {
    const temp = makeTempDir();
    try {
      const marker = join(temp.dir, 'orvessa-night-debug');
      if (c.marker === 'folder') mkdirSync(marker);
      if (c.marker === 'file') writeFileSync(marker, '');
      await settingsRun(temp, c.env ?? {});
      assert.equal(temp.logExists(), c.writes);
      if (c.writes) {
        const log = temp.readHostLog();
        assert.equal(log.length, 1);
        assert.match(log[0].raw, /^\d+ args \[/);
      }
    } finally {
      temp.cleanup();
    }
  });
}

test('lines are appended, never truncated', async () => {
  const temp = makeTempDir();
  try {
    writeFileSync(temp.logPath, '1 earlier line\n');
    await settingsRun(temp, { ORVESSA_NIGHT_DEBUG: '' });
    await settingsRun(temp, { ORVESSA_NIGHT_DEBUG: '' });
    const t = texts(temp.readHostLog());
    assert.equal(t.length, 3);
    assert.equal(t[0], 'earlier line');
  } finally {
    temp.cleanup();
  }
});

test('a text with a line break continues on a line without a tick', async () => {
  // The test build of the host writes one given text through write_debug_line.
  const temp = makeTempDir();
  try {
    await settingsRun(temp, { ORVESSA_NIGHT_DEBUG: '', ORVESSA_TEST_LOG_TEXT: 'first\nsecond \u00e9' }, paths.probe);
    const log = temp.readHostLog();
    assert.equal(log.length, 3, log.map((l) => l.raw).join('\n'));
    assert.equal(log[0].text, 'first');
    assert.notEqual(log[0].tick, null);
    assert.deepEqual(log[1], { tick: null, text: 'second \u00e9', raw: 'second \u00e9' });
    assert.match(log[2].text, /^args /);
  } finally {
    temp.cleanup();
  }
});

test('deleting the marker while the host runs stops further lines at once', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const marker = join(temp.dir, 'orvessa-night-debug');
    mkdirSync(marker);
    run = await launch(paths.scr, ['/s'], { temp, timeoutMs: 20000 });
    const lines = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 10000);
    assert.equal(lines.filter((l) => !isPageLine(l.text)).length, 2, texts(lines).join('\n'));
    rmSync(marker, { recursive: true });
    const before = temp.readLog(); // nothing may be added from here on
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
    assert.deepEqual(temp.readLog(), before, 'nothing written after the marker went');
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
