import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { inflateSync } from 'node:zlib';
import { pageDocument, librarySource } from '../../page/build.mjs';
import { wordmarkPng } from '../../tools/wordmark.mjs';
import { makeRoot } from './fakes.mjs';

const doc = pageDocument();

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
  vm.runInContext(librarySource(), context);
  const added = Object.keys(root).filter((k) => !before.has(k));
  assert.deepEqual(added, ['OrvessaNight']);
  assert.deepEqual(Object.keys(root.OrvessaNight).sort(), ['paint', 'setRamp', 'start']);
  assert.ok(Object.isFrozen(root.OrvessaNight));
  const ownGlobals = Object.keys(context).filter((k) => k !== 'window');
  assert.deepEqual(ownGlobals, [], 'nothing leaks into the global scope');
  assert.match(librarySource(), /^\(function \(root\) \{\n'use strict';/);
  // Without a window, the global `this` receives it.
  const bare = vm.createContext({});
  vm.runInContext(librarySource(), bare);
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
  const m = /'data:image\/png;base64,([A-Za-z0-9+/=]+)'/.exec(doc);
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
