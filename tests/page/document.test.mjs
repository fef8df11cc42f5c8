import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { inflateSync } from 'node:zlib';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageDocument, librarySource, bundle, globalsRead } from '../../page/build.mjs';
import { wordmarkPng } from '../../tools/wordmark.mjs';
import { makeRoot } from './fakes.mjs';

const doc = await pageDocument();
const library = await librarySource();

test('the document: shell, three-rule style sheet, stage with the canvas, two scripts', () => {
  assert.ok(doc.startsWith('<!DOCTYPE html>\n<html lang="en">'));
  assert.match(doc, /<meta charset="utf-8">/);
  assert.match(doc, /<meta name="viewport" content="width=device-width, initial-scale=1">/);
  assert.match(doc, /<title>Orvessa Night<\/title>/);
  const style = /<style>\n([\s\S]*?)<\/style>/.exec(doc)[1].trim().split('\n');
  assert.deepEqual(style, [
    'html, body { margin: 0; height: 100%; background: #000; overflow: hidden; cursor: none; }',
    '#stage { position: fixed; inset: 0; }',
    'canvas { display: block; }',
  ]);
  assert.match(doc, /<body>\n<div id="stage"><canvas id="night"><\/canvas><\/div>\n<script>/);
  assert.equal(doc.match(/<script>/g).length, 2);
  assert.equal(doc.match(/<\/script>/g).length, 2);
  assert.ok(doc.indexOf('OrvessaNight = Object.freeze') < doc.lastIndexOf('<script>'), 'library first');
});

test('the library is one strict-mode scope that publishes only OrvessaNight', () => {
  const root = makeRoot();
  const before = new Set(Object.keys(root));
  const context = vm.createContext({ window: root });
  vm.runInContext(library, context);
  const added = Object.keys(root).filter((k) => !before.has(k));
  assert.deepEqual(added, ['OrvessaNight']);
  assert.deepEqual(Object.keys(root.OrvessaNight).sort(), ['paint', 'setRamp', 'start']);
  assert.ok(Object.isFrozen(root.OrvessaNight));
  const ownGlobals = Object.keys(context).filter((k) => k !== 'window');
  assert.deepEqual(ownGlobals, [], 'nothing leaks into the global scope');
  assert.match(library, /^\(function \(\) \{\n'use strict';/);
  // Without a window, the global `this` receives it.
  const bare = vm.createContext({});
  vm.runInContext(library, bare);
  assert.equal(typeof bare.OrvessaNight.start, 'function');
});

function readPng(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let off = 8;
  let header = null;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const type = buf.toString('latin1', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (type === 'IHDR') header = { width: data.readUInt32BE(0), height: data.readUInt32BE(4), depth: data[8], colour: data[9] };
    if (type === 'IDAT') idat.push(data);
    off += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = header.width * 4 + 1;
  const alpha = (x, y) => raw[y * stride + 1 + x * 4 + 3];
  return { ...header, alpha };
}

test('the bootstrap carries the wordmark: a 744 by 153 RGBA PNG on transparent', () => {
  const m = /["']data:image\/png;base64,([A-Za-z0-9+/=]+)["']/.exec(doc);
  assert.ok(m, 'data URL in the bootstrap');
  const png = Buffer.from(m[1], 'base64');
  assert.deepEqual(png, wordmarkPng(), 'made by the wordmark tool');
  const img = readPng(png);
  assert.deepEqual([img.width, img.height, img.depth, img.colour], [744, 153, 8, 6]);
  for (const [x, y] of [[0, 0], [743, 0], [0, 152], [743, 152], [372, 2]]) assert.equal(img.alpha(x, y), 0);
  let inked = 0;
  let partial = 0;
  const columns = new Set();
  for (let y = 0; y < 153; y++) {
    for (let x = 0; x < 744; x++) {
      const a = img.alpha(x, y);
      if (a === 255) inked++;
      else if (a > 0) partial++;
      if (a > 0) columns.add(x);
    }
  }
  assert.ok(inked > 5000, `${inked} solid pixels`);
  assert.ok(partial > 1000, `${partial} smoothed edge pixels`);
  assert.ok(columns.size > 400 && Math.min(...columns) < 40 && Math.max(...columns) > 700, 'spans the width');
});

// A few modules of a page in a folder of their own, bundled as the page is.
function fixture(files) {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-bundle-'));
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return { entry: join(dir, 'entry.js'), cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

test('the bundle takes shader sources in as text', async () => {
  const source = '#version 300 es\nprecision highp float;\nout vec4 outColor;\nvoid main() { outColor = vec4(1); }\n';
  const { entry, cleanup } = fixture({
    'sky.frag': source,
    'entry.js': "import GL_SKY from './sky.frag';\nwindow.shader = GL_SKY;\n",
  });
  try {
    const code = await bundle(entry);
    const win = {};
    vm.runInNewContext(code, { window: win });
    assert.equal(win.shader, source);
  } finally {
    cleanup();
  }
});

test('the build fails on a name that is neither declared nor imported, or a missing export', async () => {
  const cases = [
    [{ 'a.js': 'export const A = 1;\n', 'entry.js': "import { A } from './a.js';\nwindow.x = A + paint;\n" },
      /reads names it neither declares nor imports: paint/],
    [{ 'a.js': 'export const A = 1;\n', 'entry.js': "import { B } from './a.js';\nwindow.x = B;\n" },
      /No matching export .* for import "B"/],
    [{ 'entry.js': "import { A } from './missing.js';\nwindow.x = A;\n" }, /Could not resolve ".\/missing.js"/],
    [{ 'entry.js': 'window.x = document.title;\n' }, /reads names it neither declares nor imports: document/],
  ];
  for (const [files, error] of cases) {
    const { entry, cleanup } = fixture(files);
    try {
      await assert.rejects(bundle(entry), (e) => {
        const text = [e.message, ...(e.errors || []).map((m) => m.text)].join('\n');
        assert.match(text, error);
        return true;
      });
    } finally {
      cleanup();
    }
  }
  // Built-ins and names read through the window are fine.
  const { entry, cleanup } = fixture({ 'entry.js': 'window.x = Math.max(1, Number("2")) + window.innerWidth;\n' });
  try {
    assert.deepEqual(globalsRead(await bundle(entry)), ['Math', 'Number', 'window']);
  } finally {
    cleanup();
  }
});
