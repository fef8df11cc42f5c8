// Which folder of src/ includes which: the host is built from the top down, src/main over the
// others, with src/common under everything, and no two folders leaning on each other.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

// Folders that may never include src/main: it is the top and includes them.
const BELOW_MAIN = ['webview', 'install', 'loader', 'common'];

// [{ file, line, from, to }] for every `#include "folder/..."` of a source under `root`.
export function folderIncludes(root) {
  const found = [];
  for (const folder of readdirSync(root, { withFileTypes: true })) {
    if (!folder.isDirectory()) continue;
    for (const name of readdirSync(join(root, folder.name))) {
      if (!/\.(h|cpp|c|rc)$/.test(name)) continue;
      const file = `${folder.name}/${name}`;
      readFileSync(join(root, file), 'utf8')
        .split('\n')
        .forEach((text, i) => {
          const m = /^\s*#\s*include\s+"([a-z_]+)\/[^"]+"/.exec(text);
          if (m && m[1] !== folder.name) found.push({ file, line: i + 1, from: folder.name, to: m[1] });
        });
    }
  }
  return found;
}

// The faults in a list of includes, one text each: an include of src/main from below it, and
// every pair of folders that include each other.
export function layoutFaults(includes) {
  const faults = [];
  for (const inc of includes) {
    if (inc.to === 'main' && BELOW_MAIN.includes(inc.from)) {
      faults.push(`${inc.file}:${inc.line} includes src/main from src/${inc.from}`);
    }
  }
  const edges = new Set(includes.map((inc) => `${inc.from}>${inc.to}`));
  for (const edge of [...edges].sort()) {
    const [from, to] = edge.split('>');
    if (from < to && edges.has(`${to}>${from}`)) faults.push(`src/${from} and src/${to} include each other`);
  }
  return faults;
}
