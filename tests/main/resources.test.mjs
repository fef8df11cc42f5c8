// The built executable: an x64 GUI program that imports only system DLLs and carries the
// display name, the icon group and the version block. Read straight from the PE file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { paths } from '../wine/harness.mjs';

const RT_ICON = 3;
const RT_STRING = 6;
const RT_GROUP_ICON = 14;
const RT_VERSION = 16;

function readPe(file) {
  const b = readFileSync(file);
  const pe = b.readUInt32LE(0x3c);
  assert.equal(b.toString('latin1', pe, pe + 4), 'PE\0\0');
  const machine = b.readUInt16LE(pe + 4);
  const sectionCount = b.readUInt16LE(pe + 6);
  const optionalSize = b.readUInt16LE(pe + 20);
  const opt = pe + 24;
  assert.equal(b.readUInt16LE(opt), 0x20b, 'PE32+');
  const subsystem = b.readUInt16LE(opt + 68);
  const dataDir = (i) => ({ rva: b.readUInt32LE(opt + 112 + 8 * i), size: b.readUInt32LE(opt + 116 + 8 * i) });
  const sections = [];
  for (let i = 0; i < sectionCount; i++) {
    const s = opt + optionalSize + 40 * i;
    sections.push({ va: b.readUInt32LE(s + 12), vsize: b.readUInt32LE(s + 8), raw: b.readUInt32LE(s + 20) });
  }
  const offset = (rva) => {
    const s = sections.find((x) => rva >= x.va && rva < x.va + Math.max(x.vsize, 1));
    assert.ok(s, `rva ${rva} in a section`);
    return rva - s.va + s.raw;
  };
  const cstring = (at) => b.toString('latin1', at, b.indexOf(0, at));
  return { b, machine, subsystem, dataDir, offset, cstring };
}

function imports(pe) {
  const dir = pe.dataDir(1);
  const names = [];
  for (let at = pe.offset(dir.rva); ; at += 20) {
    const nameRva = pe.b.readUInt32LE(at + 12);
    if (nameRva === 0) break;
    names.push(pe.cstring(pe.offset(nameRva)));
  }
  return names;
}

// type -> id -> data (first language).
function resources(pe) {
  const { b } = pe;
  const base = pe.offset(pe.dataDir(2).rva);
  const entries = (dir) => {
    const count = b.readUInt16LE(dir + 12) + b.readUInt16LE(dir + 14);
    return Array.from({ length: count }, (_, i) => ({
      id: b.readUInt32LE(dir + 16 + 8 * i),
      target: b.readUInt32LE(dir + 20 + 8 * i),
    }));
  };
  const out = new Map();
  for (const type of entries(base)) {
    const ids = new Map();
    for (const id of entries(base + (type.target & 0x7fffffff))) {
      const lang = entries(base + (id.target & 0x7fffffff))[0];
      const leaf = base + lang.target;
      ids.set(id.id, b.subarray(pe.offset(b.readUInt32LE(leaf)), pe.offset(b.readUInt32LE(leaf)) + b.readUInt32LE(leaf + 4)));
    }
    out.set(type.id, ids);
  }
  return out;
}

// Version resource nodes: { key, value (Buffer), text (for string values), children }.
function versionNode(buf, at = 0) {
  const length = buf.readUInt16LE(at);
  const valueLength = buf.readUInt16LE(at + 2);
  const type = buf.readUInt16LE(at + 4);
  let p = at + 6;
  let key = '';
  for (; buf.readUInt16LE(p) !== 0; p += 2) key += String.fromCharCode(buf.readUInt16LE(p));
  p = (p + 2 + 3) & ~3;
  const valueBytes = type === 1 ? valueLength * 2 : valueLength;
  const value = buf.subarray(p, p + valueBytes);
  const node = { key, value, text: type === 1 ? value.toString('utf16le').replace(/\0+$/, '') : null, children: [] };
  p = (p + valueBytes + 3) & ~3;
  while (p < at + length) {
    const child = versionNode(buf, p);
    node.children.push(child);
    p = (p + child.length + 3) & ~3;
  }
  node.length = length;
  return node;
}

const pe = readPe(paths.scr);

test('an x64 GUI executable that imports only system DLLs', () => {
  assert.equal(pe.machine, 0x8664);
  assert.equal(pe.subsystem, 2, 'Windows GUI subsystem');
  const system = new Set(['kernel32.dll', 'user32.dll', 'gdi32.dll', 'shell32.dll', 'ole32.dll', 'oleaut32.dll',
    'advapi32.dll', 'msvcrt.dll', 'shlwapi.dll', 'version.dll', 'ntdll.dll', 'bcrypt.dll', 'ws2_32.dll']);
  const names = imports(pe).map((n) => n.toLowerCase());
  assert.ok(names.includes('kernel32.dll'));
  for (const name of names) assert.ok(system.has(name), `${name} is not a system DLL`);
});

test('string 1 is the display name', () => {
  const block = resources(pe).get(RT_STRING).get(1); // strings 0 to 15
  const strings = [];
  for (let p = 0; p < block.length; ) {
    const n = block.readUInt16LE(p);
    strings.push(block.toString('utf16le', p + 2, p + 2 + 2 * n));
    p += 2 + 2 * n;
  }
  assert.equal(strings[1], 'Orvessa Night');
});

test('one icon group of seven PNG images, 16 to 256 pixels', () => {
  const res = resources(pe);
  const groups = res.get(RT_GROUP_ICON);
  assert.equal(groups.size, 1);
  const group = [...groups.values()][0];
  assert.equal(group.readUInt16LE(2), 1, 'icon type');
  const count = group.readUInt16LE(4);
  assert.equal(count, 7);
  const sizes = [];
  for (let i = 0; i < count; i++) {
    const e = 6 + 14 * i;
    const image = res.get(RT_ICON).get(group.readUInt16LE(e + 12));
    assert.equal(image.length, group.readUInt32LE(e + 8));
    assert.equal(image.toString('latin1', 1, 4), 'PNG');
    const width = image.readUInt32BE(16);
    assert.equal(image.readUInt32BE(20), width, 'square');
    assert.equal(group[e] || 256, width, 'directory size matches the image');
    sizes.push(width);
  }
  assert.deepEqual(sizes.sort((a, b) => a - b), [16, 24, 32, 48, 64, 128, 256]);
});

test('the version block names the product, version 1.0.0 and the build number', () => {
  const root = versionNode(resources(pe).get(RT_VERSION).get(1));
  assert.equal(root.key, 'VS_VERSION_INFO');
  const fixed = root.value;
  assert.equal(fixed.readUInt32LE(0), 0xfeef04bd);
  // 1.0.<build>: the build number, the commit's time, fills the two lower fields (tests/install
  // checks its value).
  const build = fixed.readUInt32LE(12);
  assert.equal(fixed.readUInt32LE(8), 0x00010000, 'file version 1.0.<build>');
  assert.deepEqual([fixed.readUInt32LE(16), fixed.readUInt32LE(20)], [0x00010000, build], 'product version the same');
  const table = root.children.find((c) => c.key === 'StringFileInfo').children[0];
  const values = Object.fromEntries(table.children.map((c) => [c.key, c.text]));
  assert.deepEqual(values, {
    CompanyName: 'Orvessa',
    FileDescription: 'Orvessa Night',
    FileVersion: '1.0.0',
    InternalName: 'OrvessaNight',
    OriginalFilename: 'OrvessaNight.scr',
    ProductName: 'Orvessa Night',
    ProductVersion: '1.0.0',
  });
});
