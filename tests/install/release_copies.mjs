// Copies of the real build as a release meets them: signed by a real signer (Debian's
// osslsigncode, with a code-signing certificate that openssl makes for the test), nested with a
// second signature, the signature removed again; and the copies that differ from a signed one
// only past the program and must not install.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The sections of a PE file: { name, rawPointer, rawSize, virtualSize }. A long name ("/4") is
// read from the COFF string table, which follows the (here empty) symbol table.
export function sections(bytes) {
  const pe = bytes.readUInt32LE(0x3c);
  const count = bytes.readUInt16LE(pe + 6);
  const strings = bytes.readUInt32LE(pe + 12) + 18 * bytes.readUInt32LE(pe + 16);
  const table = pe + 24 + bytes.readUInt16LE(pe + 20);
  return Array.from({ length: count }, (_, i) => {
    const at = table + 40 * i;
    let name = bytes.subarray(at, at + 8).toString('latin1').replace(/\0+$/, '');
    if (/^\/\d+$/.test(name)) {
      const from = strings + Number(name.slice(1));
      name = bytes.subarray(from, bytes.indexOf(0, from)).toString('latin1');
    }
    return {
      name,
      virtualSize: bytes.readUInt32LE(at + 8),
      rawSize: bytes.readUInt32LE(at + 16),
      rawPointer: bytes.readUInt32LE(at + 20),
    };
  });
}

// The certificate table's directory entry: where it lies in the headers, and what it names.
export function certificateEntry(bytes) {
  const at = bytes.readUInt32LE(0x3c) + 24 + 112 + 8 * 4;
  return { at, offset: bytes.readUInt32LE(at), size: bytes.readUInt32LE(at + 4) };
}

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 120000 });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.error ?? ''}${result.stdout}${result.stderr}`);
  return result.stdout;
}

// A signer in a folder of its own: a self-signed code-signing certificate and its key. `done()`
// removes it.
export function makeSigner() {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-signer-'));
  const key = join(dir, 'signer.key');
  const cert = join(dir, 'signer.pem');
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-sha256', '-days', '2', '-subj',
    '/CN=Orvessa Night test signer', '-addext', 'extendedKeyUsage=codeSigning', '-keyout', key, '-out', cert]);
  let files = 0;
  const through = (bytes, args) => {
    files++;
    const input = join(dir, `in-${files}.scr`);
    const output = join(dir, `out-${files}.scr`);
    writeFileSync(input, bytes);
    run('osslsigncode', [...args, '-in', input, '-out', output]);
    return readFileSync(output);
  };
  return {
    // Signs as a release is signed; with `nest`, adds a second signature inside the first.
    sign: (bytes, { hash = 'sha256', nest = false } = {}) =>
      through(bytes, ['sign', ...(nest ? ['-nest'] : []), '-h', hash, '-certs', cert, '-key', key, '-n', 'Orvessa Night']),
    remove: (bytes) => through(bytes, ['remove-signature']),
    // The number of signatures osslsigncode verifies against the test certificate.
    verified: (bytes) => {
      const file = join(dir, `verify-${++files}.scr`);
      writeFileSync(file, bytes);
      const result = spawnSync('osslsigncode', ['verify', '-CAfile', cert, '-in', file], { encoding: 'utf8', timeout: 120000 });
      const out = result.stdout + result.stderr;
      if (result.status !== 0 && /No signature found/.test(out)) return 0;
      assert.equal(result.status, 0, out);
      return Number(out.match(/Number of verified signatures: (\d+)/)?.[1] ?? 0);
    },
    done: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// The build with `table` laid out as signing lays a certificate table out: zeros to the next
// multiple of 8, the table, the directory entry naming it.
export function withTable(build, table) {
  const start = Math.ceil(build.length / 8) * 8;
  const out = Buffer.concat([build, Buffer.alloc(start - build.length), table]);
  const { at } = certificateEntry(out);
  out.writeUInt32LE(start, at);
  out.writeUInt32LE(table.length, at + 4);
  return out;
}

// The signed copies that match the build: one signature, a nested dual signature, and the
// signature removed again.
export function signedCopies(build, signer) {
  const signed = signer.sign(build);
  const nested = signer.sign(signed, { hash: 'sha512', nest: true });
  return [
    { name: 'signed with one signature', bytes: signed, signatures: 1 },
    { name: 'signed with a nested dual signature', bytes: nested, signatures: 2 },
    { name: 'signed and the signature removed again', bytes: signer.remove(signed), signatures: 0 },
  ];
}

// Copies of a signed build that differ from it only past the program, each with the check's
// verdict, the elevated worker's exit code and the first process's log line.
export function refusedCopies(signed) {
  const entry = certificateEntry(signed);
  assert.equal(entry.offset + entry.size, signed.length, 'the table ends the signed file');
  assert.equal(signed.readUInt32LE(entry.offset), entry.size, 'one WIN_CERTIFICATE fills the table');
  const build = signed.subarray(0, entry.offset);
  const table = signed.subarray(entry.offset);

  // 1 KiB inside the WIN_CERTIFICATE after the signature, both lengths grown to cover it.
  const payload = Buffer.concat([signed, Buffer.alloc(1024, 0x50)]);
  payload.writeUInt32LE(entry.size + 1024, entry.offset);
  payload.writeUInt32LE(entry.size + 1024, entry.at + 4);

  // Real signatures, one after another, to past 16 MiB.
  const copies = Math.ceil((16 << 20) / table.length);
  const oversized = withTable(build, Buffer.concat(Array.from({ length: copies }, () => table)));

  const trailing = "install: the running program's own file has bytes after the program";
  const noSignature = "install: the running program's own file has a certificate table that is no signature";
  return [
    { name: 'extra data after the signature', bytes: Buffer.concat([signed, Buffer.alloc(1024, 0x58)]),
      verdict: 'has bytes after the program', code: 4, line: trailing },
    { name: 'a payload inside the WIN_CERTIFICATE', bytes: payload,
      verdict: 'has a certificate table that is no signature', code: 7, line: noSignature },
    { name: 'a table that is no certificate', bytes: withTable(build, Buffer.alloc(64, 0xff)),
      verdict: 'has a certificate table that is no signature', code: 7, line: noSignature },
    { name: 'an oversized table', bytes: oversized, verdict: 'has a certificate table over 1 MiB', code: 8,
      line: "install: the running program's own file has a certificate table over 1 MiB" },
  ];
}
