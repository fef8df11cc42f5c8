// The application manifest that the built executable carries (resource type 24, id 1), read
// straight from the PE file: it runs as invoker, declares Windows 10 and 11, is long-path aware and
// states per-monitor v2 DPI awareness, the awareness the host also sets at its start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const RT_MANIFEST = 24;
const file = readFileSync(join(process.env.ORVESSA_BUILD_DIR, 'OrvessaNight.scr'));

// The data of the first language of every resource: Map type -> Map id -> Buffer.
function resources(b) {
  const pe = b.readUInt32LE(0x3c);
  const opt = pe + 24;
  const sectionCount = b.readUInt16LE(pe + 6);
  const sections = Array.from({ length: sectionCount }, (_, i) => {
    const s = opt + b.readUInt16LE(pe + 20) + 40 * i;
    return { va: b.readUInt32LE(s + 12), size: b.readUInt32LE(s + 16), raw: b.readUInt32LE(s + 20) };
  });
  const offset = (rva) => {
    const s = sections.find((x) => rva >= x.va && rva < x.va + x.size);
    assert.ok(s, `rva ${rva} in a section`);
    return rva - s.va + s.raw;
  };
  const base = offset(b.readUInt32LE(opt + 112 + 8 * 2));
  const entries = (dir) =>
    Array.from({ length: b.readUInt16LE(dir + 12) + b.readUInt16LE(dir + 14) }, (_, i) => ({
      id: b.readUInt32LE(dir + 16 + 8 * i),
      target: b.readUInt32LE(dir + 20 + 8 * i) & 0x7fffffff,
    }));
  const out = new Map();
  for (const type of entries(base)) {
    const ids = new Map();
    for (const id of entries(base + type.target)) {
      const leaf = base + entries(base + id.target)[0].target;
      const at = offset(b.readUInt32LE(leaf));
      ids.set(id.id, b.subarray(at, at + b.readUInt32LE(leaf + 4)));
    }
    out.set(type.id, ids);
  }
  return out;
}

const manifests = resources(file).get(RT_MANIFEST);
const text = manifests?.get(1)?.toString('utf8') ?? '';
// The text inside every element of this local name, whatever its namespace prefix.
const values = (name) => [...text.matchAll(new RegExp(`<(?:\\w+:)?${name}\\b[^>]*>([^<]*)<`, 'g'))].map((m) => m[1].trim());
const attributes = (name, attribute) =>
  [...text.matchAll(new RegExp(`<(?:\\w+:)?${name}\\b[^>]*\\b${attribute}="([^"]*)"`, 'g'))].map((m) => m[1]);

test('one manifest, the one Windows reads when it starts the program', () => {
  assert.deepEqual([...(manifests?.keys() ?? [])], [1]);
  assert.match(text, /^<\?xml version="1\.0" encoding="UTF-8" standalone="yes"\?>/);
  assert.match(text, /<assembly xmlns="urn:schemas-microsoft-com:asm\.v1" manifestVersion="1\.0">/);
  assert.deepEqual(attributes('assemblyIdentity', 'processorArchitecture'), ['amd64']);
});

test('runs as invoker: only the install worker asks for administrator rights', () => {
  assert.deepEqual(attributes('requestedExecutionLevel', 'level'), ['asInvoker']);
  assert.deepEqual(attributes('requestedExecutionLevel', 'uiAccess'), ['false']);
});

test('declares Windows 10 and 11', () => {
  assert.deepEqual(attributes('supportedOS', 'Id'), ['{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}']);
});

test('long-path aware, and per-monitor v2 DPI aware as the host makes itself', () => {
  assert.deepEqual(values('longPathAware'), ['true']);
  // Windows 10 1607 and later read dpiAwareness and ignore dpiAware; older ones read dpiAware.
  assert.deepEqual(values('dpiAwareness'), ['PerMonitorV2']);
  assert.deepEqual(values('dpiAware'), ['true/pm']);
  assert.match(text, /<dpiAwareness xmlns="http:\/\/schemas\.microsoft\.com\/SMI\/2016\/WindowsSettings">/);
  assert.match(text, /<longPathAware xmlns="http:\/\/schemas\.microsoft\.com\/SMI\/2016\/WindowsSettings">/);
});
