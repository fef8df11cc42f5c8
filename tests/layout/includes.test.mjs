import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { folderIncludes, layoutFaults } from './includes.mjs';

const src = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src');

test('the host sources include downwards only', () => {
  const includes = folderIncludes(src);
  assert.ok(includes.some((inc) => inc.from === 'main' && inc.to === 'webview'), 'the walk reads the real tree');
  assert.deepEqual(layoutFaults(includes), []);
});

test('an upward include and two folders that include each other are faults', () => {
  const root = mkdtempSync(join(tmpdir(), 'orvessa-layout-'));
  try {
    const files = {
      'main/run.cpp': '#include "main/run.h"\n#include "webview/page_host.h"\n',
      'webview/page_host.cpp': '#include "common/wide.h"\n  #  include "main/shutdown.h"\n',
      'common/wide.h': '#include <string>\n',
      'install/installer.cpp': '#include "loader/runtime_search.h"\n',
      'loader/runtime_search.cpp': '#include "install/installer.h"\n// #include "main/x.h" is no include\n',
      'loader/notes.txt': '#include "main/x.h"\n',
    };
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(join(root, dirname(name)), { recursive: true });
      writeFileSync(join(root, name), text);
    }
    assert.deepEqual(layoutFaults(folderIncludes(root)).sort(), [
      'src/install and src/loader include each other',
      'src/main and src/webview include each other',
      'webview/page_host.cpp:2 includes src/main from src/webview',
    ]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
