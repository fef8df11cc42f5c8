// Copies of this work tree for tests that configure or clone it as somebody else would.
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// A private folder, removed when the test ends.
export function scratch(t, prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The files a clone would have (the committed ones and new ones not ignored), without its
// history: no node_modules, no build.
export function treeCopy(dir) {
  const files = execFileSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], { cwd: REPO })
    .toString().split('\0').filter(Boolean);
  for (const file of files) {
    try {
      cpSync(join(REPO, file), join(dir, file));
    } catch (e) {
      if (e.code !== 'ENOENT') throw e; // removed in the work tree, not yet committed
    }
  }
  return dir;
}
