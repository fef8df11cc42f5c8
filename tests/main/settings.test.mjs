// Configure requests (no argument, /c, anything unrecognised) show one message box and exit 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, texts, windowsOf, wintool } from '../wine/harness.mjs';

const url = process.env.ORVESSA_PRODUCT_URL;
const expectedText =
  'Orvessa Night has no settings.\n\nStars, aurora and a crescent moon over a still lake, from the Orvessa apps. ' +
  `Free from ${url}.`;

async function settingsRun(args) {
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(paths.scr, args, { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });
    // The box exists a moment before its caption and text are set.
    let boxes = [];
    for (let i = 0; i < 50; i++) {
      boxes = await windowsOf('#32770', { pid: run.pid, min: 1, waitMs: 10000 });
      if (boxes.length === 1 && boxes[0].visible && boxes[0].title !== '') break;
      await delay(100);
    }
    assert.equal(boxes.length, 1, 'one message box');
    const screens = await windowsOf('OrvessaNight', { pid: run.pid });
    await wintool(['close', boxes[0].hwnd]);
    const end = await run.exited;
    return { box: boxes[0], screens, end, log: texts(temp.readHostLog()) };
  } finally {
    await run?.stop();
    temp.cleanup();
  }
}

for (const [name, args] of [
  ['no argument', []],
  ['/c', ['/c']],
  ['/p without a handle', ['/p']],
  ['an argument with a lone surrogate', ['/p', '\\u{d800}42']],
]) {
  test(`${name} shows the settings message and exits 0 when it is closed`, async () => {
    const { box, screens, end, log } = await settingsRun(args);
    assert.equal(box.title, 'Orvessa Night');
    assert.equal(box.text, expectedText);
    assert.equal(screens.length, 0, 'no screen window');
    assert.equal(end.exit, 0);
    assert.equal(log.length, 1, log.join('\n'));
    assert.match(log[0], /^args \[".*OrvessaNight\.scr"/, 'the program path comes first');
    assert.match(log[0], / dpi-aware [01] desktop Default$/);
  });
}

test('the start line lists every argument escaped', async () => {
  const { log } = await settingsRun(['/c', 'a "b"\\', '\\u{d800}']);
  assert.ok(log[0].includes('", "/c", "a \\"b\\"\\\\", "\ufffd"]'), log[0]);
});
