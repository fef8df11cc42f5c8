// The release file itself, read from the build (no Wine): signed by a real signer it still
// matches the build as the installer checks it, and copies that differ only past the program do
// not; it is stripped, its debug information in a file of its own that its debug link names; its
// version block holds the build number the build was configured with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { certificateEntry, makeSigner, refusedCopies, sections, signedCopies, withTable } from './release_copies.mjs';

const buildDir = process.env.ORVESSA_BUILD_DIR;
const objdump = process.env.ORVESSA_OBJDUMP;
const scr = join(buildDir, 'OrvessaNight.scr');
const build = readFileSync(scr);

// check_program's verdict on a copy, judged against the build as the installer judges its file.
function verdict(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-release-'));
  try {
    const file = join(dir, 'copy.scr');
    writeFileSync(file, bytes);
    const result = spawnSync(join(buildDir, 'build-tools', 'check_program'), [scr, file], { encoding: 'utf8' });
    const said = result.stdout.trim().slice(file.length + 1);
    assert.equal(result.status, said === 'matches' ? 0 : 1, result.stderr);
    return said;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('osslsigncode signs the real build: its signatures match the build, copies that differ past them do not', () => {
  const signer = makeSigner();
  try {
    const signed = signedCopies(build, signer);
    for (const copy of signed) {
      assert.equal(signer.verified(copy.bytes), copy.signatures, `${copy.name}: osslsigncode verifies it`);
      assert.equal(verdict(copy.bytes), 'matches', copy.name);
    }
    const [one, nested] = signed;
    assert.ok(certificateEntry(one.bytes).size > 0 && nested.bytes.length > one.bytes.length);
    for (const copy of refusedCopies(one.bytes)) assert.equal(verdict(copy.bytes), copy.verdict, copy.name);
    for (const copy of refusedCopies(nested.bytes)) assert.equal(verdict(copy.bytes), copy.verdict, `nested, ${copy.name}`);

    // Unsigned, the certificate entry is empty: one that names the code is refused.
    const text = sections(build).find((s) => s.name === '.text');
    const intoCode = Buffer.from(build);
    intoCode.writeUInt32LE(text.rawPointer, certificateEntry(build).at);
    intoCode.writeUInt32LE(0x200, certificateEntry(build).at + 4);
    assert.equal(verdict(intoCode), 'has a certificate table that is no signature');
    // A byte of the program itself, under a genuine signature laid over it.
    const changed = Buffer.from(build);
    changed[text.rawPointer + 0x100] ^= 1;
    assert.equal(verdict(withTable(changed, one.bytes.subarray(certificateEntry(one.bytes).offset))), 'differs from the program');
  } finally {
    signer.done();
  }
});

// objdump -h: the section names of a PE file.
function sectionNames(file) {
  const out = spawnSync(objdump, ['-h', file], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
  return [...out.stdout.matchAll(/^\s*\d+\s+(\S+)\s/gm)].map((m) => m[1]);
}

test('every program of the build ships stripped, its debug information in the file its debug link names', () => {
  const programs = readdirSync(buildDir).filter((name) => name.endsWith('.scr'));
  assert.ok(programs.includes('OrvessaNight.scr'), programs.join(' '));
  for (const name of programs) {
    const file = join(buildDir, name);
    const names = sectionNames(file);
    assert.deepEqual(names.filter((n) => n.startsWith('.debug')), [], `${name}: no debug section`);
    assert.ok(names.includes('.gnu_debuglink'), `${name}: a debug link`);
    const symbols = spawnSync(objdump, ['-t', file], { encoding: 'utf8' }).stdout;
    assert.match(symbols, /no symbols/, `${name}: no symbol table`);

    // The link: the debug file's name, zeros to 4 bytes, the CRC-32 of the debug file.
    const bytes = readFileSync(file);
    const link = sections(bytes).find((s) => s.name === '.gnu_debuglink');
    const content = bytes.subarray(link.rawPointer, link.rawPointer + link.virtualSize);
    const end = content.indexOf(0);
    assert.equal(content.subarray(0, end).toString('latin1'), `${name}.debug`);
    const debug = readFileSync(`${file}.debug`);
    assert.equal(content.readUInt32LE(Math.ceil((end + 1) / 4) * 4), crc32(debug), `${name}: the link's CRC`);
    const debugNames = sectionNames(`${file}.debug`);
    for (const wanted of ['.debug_info', '.debug_line', '.debug_abbrev']) assert.ok(debugNames.includes(wanted), `${name}.debug: ${wanted}`);
  }
});

// The version block's fixed file version: major, minor and the two parts of the build number.
function fileVersion(bytes) {
  const key = Buffer.from('VS_VERSION_INFO\0', 'utf16le');
  for (let at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + 1)) {
    const fixed = Math.ceil((at + key.length) / 4) * 4;
    if (bytes.readUInt32LE(fixed) !== 0xfeef04bd) continue;
    const high = bytes.readUInt32LE(fixed + 8), low = bytes.readUInt32LE(fixed + 12);
    return { major: high >>> 16, minor: high & 0xffff, build: low };
  }
  return null;
}

test('the version block is 1.0 and the build number the build was configured with', () => {
  const number = Number(process.env.ORVESSA_BUILD);
  assert.ok(Number.isInteger(number), process.env.ORVESSA_BUILD);
  assert.deepEqual(fileVersion(build), { major: 1, minor: 0, build: number });
});
