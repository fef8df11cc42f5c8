// A preview cleans the folders of previews that no longer run, and never through a link: a link
// named like such a folder, a link inside one, and a link above the previews' folder all leave
// what they point to whole. The links are made on the Unix side: Wine 8's CreateSymbolicLinkW
// reports success and makes nothing. Wine shows a Unix link as a reparse point in a folder's
// listing, but opens it as its target even with FILE_FLAG_OPEN_REPARSE_POINT, so the host leaves
// each one where it is (on Windows it removes the link itself, and the lines below say "link
// removed" where they say "not removed … 4395" here).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeTempDir, paths, startTool, texts, until, waitForLog, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';

const LED_ELSEWHERE = 4395; // ERROR_REPARSE_POINT_ENCOUNTERED

// A folder as the runtime leaves it, or a stranger's folder that a link points to.
function fill(folder) {
  mkdirSync(join(folder, 'EBWebView', 'Default'), { recursive: true });
  writeFileSync(join(folder, 'EBWebView', 'Default', 'Preferences'), '{"a":1}');
  writeFileSync(join(folder, 'EBWebView', 'Local State'), '{"b":2}');
}

// Every file below a folder with its content, for comparing before and after.
function contents(folder) {
  const found = {};
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        found[`${prefix}${entry.name}/`] = '';
        walk(path, `${prefix}${entry.name}/`);
      } else {
        found[prefix + entry.name] = readFileSync(path, 'utf8');
      }
    }
  };
  walk(folder, '');
  return found;
}

// Runs one preview with LOCALAPPDATA at `local` until its cleanup has written `lines` lines, then
// ends it as the settings page does. Returns the cleanup's lines.
async function previewCleaning(local, lines) {
  const temp = makeTempDir();
  const standin = installStandin(temp);
  const parent = startTool(['parent', 60000, 300], { timeoutMs: 90000 });
  let run = null;
  try {
    const made = await parent.waitFor((l) => 'hwnd' in l);
    run = await launch(paths.scr, ['/p', made.hwnd], {
      temp,
      timeoutMs: 45000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', LOCALAPPDATA: winPath(local) },
    });
    await until('the preview reported its browser', () => calls(standin.records(), 'get_BrowserProcessId').length === 1);
    const cleaned = (l) => texts(l).filter((t) => t.startsWith('preview folder'));
    const log = await waitForLog(temp, (l) => cleaned(l).length >= lines, 10000);
    await wintool(['close', made.hwnd]);
    assert.equal((await run.exited).exit, 0);
    return cleaned(log);
  } finally {
    await run?.stop();
    await parent.done;
    temp.cleanup();
  }
}

test('links named like a dead preview\'s folder, or inside one, leave their targets whole', async () => {
  const home = makeTempDir();
  try {
    const local = join(home.dir, 'local');
    const previews = join(local, 'Orvessa', 'Night', 'Preview');
    const strangers = join(home.dir, 'strangers');
    const named = join(strangers, 'named'); // behind a link named like a dead preview's folder
    const inner = join(strangers, 'inner'); // behind a link inside a dead preview's folder
    const empty = join(strangers, 'empty'); // an empty folder behind one more link inside it
    fill(named);
    fill(inner);
    mkdirSync(empty);
    mkdirSync(previews, { recursive: true });
    symlinkSync(named, join(previews, '4000000000-1'));
    fill(join(previews, '4000000002-1'));
    symlinkSync(inner, join(previews, '4000000002-1', 'EBWebView', 'linked'));
    symlinkSync(empty, join(previews, '4000000002-1', 'linked-empty'));
    fill(join(previews, '4000000003-1'));
    const before = { named: contents(named), inner: contents(inner) };

    const lines = await previewCleaning(local, 3);
    assert.deepEqual(lines.sort(), [
      `preview folder not removed 4000000000-1 ${LED_ELSEWHERE}`,
      `preview folder not removed 4000000002-1 ${LED_ELSEWHERE}`,
      'preview folder removed 4000000003-1',
    ]);
    assert.deepEqual(contents(named), before.named);
    assert.deepEqual(contents(inner), before.inner);
    assert.ok(existsSync(empty), 'the empty folder behind a link is still there');
    assert.ok(!existsSync(join(previews, '4000000003-1')));
    // Around the links, the dead preview's own files went.
    assert.ok(!existsSync(join(previews, '4000000002-1', 'EBWebView', 'Local State')));
    assert.ok(!existsSync(join(previews, '4000000002-1', 'EBWebView', 'Default')));
  } finally {
    home.cleanup();
  }
});

test('a previews\' folder reached through a link is not cleaned', async () => {
  const home = makeTempDir();
  try {
    const local = join(home.dir, 'local');
    const elsewhere = join(home.dir, 'elsewhere');
    mkdirSync(join(elsewhere, 'Night', 'Preview'), { recursive: true });
    fill(join(elsewhere, 'Night', 'Preview', '4000000000-1'));
    mkdirSync(local);
    symlinkSync(elsewhere, join(local, 'Orvessa'));
    const before = contents(elsewhere);

    const lines = await previewCleaning(local, 1);
    assert.deepEqual(lines, [`preview folders not cleaned ${LED_ELSEWHERE}`]);
    const after = contents(elsewhere);
    for (const [name, text] of Object.entries(before)) assert.equal(after[name], text, name);
  } finally {
    home.cleanup();
  }
});
