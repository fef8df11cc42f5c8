// Assembles the one self-contained night page: the shell, the library (one strict-mode function
// scope that publishes only OrvessaNight) and the bootstrap with the wordmark as a data URL.
// Run: node page/build.mjs <out.html>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { wordmarkPng } from '../tools/wordmark.mjs';

const SRC = join(dirname(fileURLToPath(import.meta.url)), 'src');

// In dependency order; publish.js last, since it names what the others define.
export const LIBRARY_PARTS = ['model.js', 'ramp.js', 'painter.js', 'aurora.js', 'moon.js', 'card.js', 'runner.js',
  'publish.js'];

function read(name) {
  return readFileSync(join(SRC, name), 'utf8');
}

// The library's body, without its wrapper: `root` is the global object it is handed.
export function libraryBody() {
  return LIBRARY_PARTS.map((name) => '// ' + name + '\n' + read(name)).join('\n');
}

export function librarySource() {
  return '(function (root) {\n\'use strict\';\n' + libraryBody() +
    '})(typeof window !== \'undefined\' ? window : this);\n';
}

export function bootstrapSource(wordmarkUrl) {
  return read('bootstrap.js').replace('@WORDMARK@', () => wordmarkUrl);
}

export function wordmarkDataUrl() {
  return 'data:image/png;base64,' + wordmarkPng().toString('base64');
}

export function pageDocument() {
  const library = librarySource();
  const bootstrap = bootstrapSource(wordmarkDataUrl());
  for (const [name, text] of [['library', library], ['bootstrap', bootstrap]]) {
    if (/<\/script/i.test(text)) throw new Error('the ' + name + ' would end its script element early');
  }
  return read('shell.html')
    .replace('@LIBRARY@', () => library.trimEnd())
    .replace('@BOOTSTRAP@', () => bootstrap.trimEnd());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node page/build.mjs <out.html>');
    process.exit(2);
  }
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, pageDocument());
}
