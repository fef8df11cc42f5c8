// Assembles the one self-contained night page: the shell, the library (page/src/library.js and
// what it imports, bundled into one strict-mode function scope that publishes only OrvessaNight)
// and the bootstrap (page/src/bootstrap.js) with the wordmark as a data URL.
// Run: node page/build.mjs <out.html>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';
import * as espree from 'espree';
import * as eslintScope from 'eslint-scope';
import { wordmarkPng } from '../tools/wordmark.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const SRC = join(ROOT, 'page', 'src');

// The only names a script may take from the global scope: the language's own built-ins, and the
// window (reached through page/src/root.js or the bootstrap's `win`). Everything else is imported.
const BUILT_INS = new Set(['Array', 'Boolean', 'Date', 'Error', 'Float32Array', 'Float64Array', 'Infinity',
  'Int32Array', 'Intl', 'JSON', 'Map', 'Math', 'NaN', 'Number', 'Object', 'Set', 'String', 'Symbol', 'TypeError',
  'RangeError', 'Uint8Array', 'Uint8ClampedArray', 'Uint16Array', 'Uint32Array', 'WeakMap', 'globalThis', 'isFinite', 'isNaN',
  'undefined', 'window']);

// The wordmark is drawn at build time, never kept as a file: `import WORDMARK from './wordmark.png'`
// gives its data URL.
function wordmarkPlugin(png) {
  return {
    name: 'wordmark',
    setup(build) {
      build.onResolve({ filter: /^\.\/wordmark\.png$/ }, () => ({ path: 'wordmark.png', namespace: 'wordmark' }));
      build.onLoad({ filter: /.*/, namespace: 'wordmark' }, () => ({ contents: png || wordmarkPng(), loader: 'dataurl' }));
    },
  };
}

// The names a script reads from the global scope without declaring or importing them.
export function globalsRead(code) {
  const ast = espree.parse(code, { ecmaVersion: 'latest', sourceType: 'script', range: true });
  const scopes = eslintScope.analyze(ast, { ecmaVersion: 2022, sourceType: 'script' });
  return [...new Set(scopes.globalScope.through.map((ref) => ref.identifier.name))].sort();
}

// Bundles one entry module (a path from page/src, or absolute) and its imports into the body of a strict-mode function scope.
// Fails on a missing module or export (esbuild) and on any name read from nowhere.
export async function bundle(entry, { png = null } = {}) {
  const result = await esbuild.build({
    entryPoints: [resolve(SRC, entry)],
    absWorkingDir: ROOT,
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'browser',
    charset: 'utf8',
    legalComments: 'none',
    logLevel: 'silent',
    // Shader sources are files of their own, taken in as text.
    loader: { '.vert': 'text', '.frag': 'text', '.glsl': 'text' },
    plugins: [wordmarkPlugin(png)],
  });
  const body = result.outputFiles[0].text;
  if (/^\s*(import|export)\b/m.test(body)) throw new Error(entry + ': the bundle still imports or exports');
  const code = '(function () {\n\'use strict\';\n' + body + '})();\n';
  const unknown = globalsRead(code).filter((name) => !BUILT_INS.has(name));
  if (unknown.length) throw new Error(entry + ': reads names it neither declares nor imports: ' + unknown.join(', '));
  return code;
}

export const librarySource = () => bundle('library.js');
export const bootstrapSource = (png) => bundle('bootstrap.js', { png });

export function wordmarkDataUrl() {
  return 'data:image/png;base64,' + wordmarkPng().toString('base64');
}

export async function pageDocument() {
  const [library, bootstrap] = await Promise.all([librarySource(), bootstrapSource()]);
  for (const [name, text] of [['library', library], ['bootstrap', bootstrap]]) {
    if (/<\/script/i.test(text)) throw new Error('the ' + name + ' would end its script element early');
  }
  return readFileSync(join(SRC, 'shell.html'), 'utf8')
    .replace('@LIBRARY@', () => library.trimEnd())
    .replace('@BOOTSTRAP@', () => bootstrap.trimEnd());
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: node page/build.mjs <out.html>');
    process.exit(2);
  }
  try {
    const html = await pageDocument();
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, html);
  } catch (e) {
    // esbuild's own messages name the file and line of a missing module or export.
    for (const m of e.errors || []) {
      const at = m.location ? relative(process.cwd(), join(ROOT, m.location.file)) + ':' + m.location.line + ': ' : '';
      console.error(at + m.text);
    }
    if (!e.errors) console.error(e.message);
    process.exit(1);
  }
}
