// "/p" with a window handle: one child window inside that window, input ignored, and the preview
// ends soon after the parent window is destroyed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { delay, launch, makeTempDir, paths, startTool, texts, waitForLog, windowsOf, wintool } from '../wine/harness.mjs';

const WS_CHILD = 0x40000000;
const WS_VISIBLE = 0x10000000;

test('a preview fills the parent, ignores input and ends when the parent goes', async () => {
  const temp = makeTempDir();
  const parent = startTool(['parent', 6000, 1500], { timeoutMs: 30000 });
  let run = null;
  try {
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, ['/p', String(made.hwnd)], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });

    // The child, seen from outside while the parent lives.
    let children = [];
    for (let i = 0; i < 60 && children.length === 0; i++) {
      children = (await wintool(['children', made.hwnd])).filter((w) => w.class === 'OrvessaNight');
      if (children.length === 0) await delay(100);
    }
    assert.equal(children.length, 1, 'one child window');
    const child = children[0];
    assert.equal(child.pid, run.pid);
    assert.equal(child.title, 'Orvessa Night');
    assert.equal((child.style & (WS_CHILD | WS_VISIBLE)) >>> 0, (WS_CHILD | WS_VISIBLE) >>> 0);
    assert.deepEqual([child.rect[2] - child.rect[0], child.rect[3] - child.rect[1]], made.client);
    assert.equal((await windowsOf('OrvessaNight', { pid: run.pid })).length, 0, 'no top-level window');

    // A click on the preview and a key do nothing.
    await wintool(['move', child.rect[0] + 20, child.rect[1] + 20]);
    await wintool(['click']);
    await wintool(['key', 0x20]);
    await delay(700);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true }, 'input does not end a preview');

    const destroyed = await parent.waitFor((l) => 'destroyed' in l, 15000);
    assert.equal((await run.exited).exit, 0);
    const log = temp.readHostLog();
    const last = log.at(-1);
    assert.equal(last.text, 'leave: ending self');
    assert.ok(last.tick - destroyed.destroyed < 1100, `ended ${last.tick - destroyed.destroyed} ms after the parent`);
    assert.ok(last.tick - destroyed.destroyed >= 0);
    assert.deepEqual(texts(log).slice(1), ['tree: []', 'leave: ending self']);
  } finally {
    await run?.stop();
    await parent.done;
    temp.cleanup();
  }
});

test('WM_CLOSE on the preview window ends the preview', async () => {
  const temp = makeTempDir();
  const parent = startTool(['parent', 8000, 200], { timeoutMs: 30000 });
  let run = null;
  try {
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, [`/p:${made.hwnd}`], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 20000 });
    let children = [];
    for (let i = 0; i < 60 && children.length === 0; i++) {
      children = (await wintool(['children', made.hwnd])).filter((w) => w.class === 'OrvessaNight');
      if (children.length === 0) await delay(100);
    }
    assert.equal(children.length, 1);
    await wintool(['close', children[0].hwnd]);
    assert.equal((await run.exited).exit, 0);
    // No "message loop ended" and no leave lines in a preview: only the tree and the end.
    assert.deepEqual(texts(temp.readHostLog()).slice(1), ['tree: []', 'leave: ending self']);
  } finally {
    await run?.stop();
    await parent.done;
    temp.cleanup();
  }
});

test('a handle that names no window ends at once with exit code 0', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    run = await launch(paths.scr, ['/p', '123456'], { temp, env: { ORVESSA_NIGHT_DEBUG: '' }, timeoutMs: 10000 });
    const end = await run.exited;
    assert.equal(end.exit, 0);
    assert.equal(texts(temp.readHostLog()).length, 1, 'only the start line');
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
