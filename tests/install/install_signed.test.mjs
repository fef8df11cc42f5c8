// Signed releases under Wine, in a fresh prefix of their own: the real build signed by a real
// signer (osslsigncode, with a certificate openssl makes here) installs with one signature, with
// a nested dual signature and with the signature removed again; copies that differ from a signed
// one only past the program (bytes after the signature, a payload inside its WIN_CERTIFICATE, a
// table that is no certificate, a table over 1 MiB) install nothing: the first process logs why
// and elevates nothing, and the elevated worker started on them by hand refuses them by its exit
// code. The tests follow one another: each starts from what the one before it installed.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import {
  IDOK, IDYES, INSTALL_QUESTION, UPDATE_QUESTION, answer, download, installWithYes, leftovers, messageBox, open,
  rebuilt, targets, withTemp,
} from './offer.mjs';
import { makeSigner, refusedCopies, signedCopies } from './release_copies.mjs';
import { launch, texts, wintool } from '../wine/harness.mjs';

const signer = makeSigner();
after(() => signer.done());
const installLines = (temp) => texts(temp.readHostLog()).filter((t) => t.startsWith('install: '));

test('the build signed by osslsigncode installs: one signature, a nested dual signature, the signature removed', async () => {
  // Each differs from the one installed before it (the removed signature leaves another checksum).
  for (const [i, copy] of signedCopies(rebuilt(0), signer).entries()) {
    await withTemp(async (temp, runs) => {
      const installed = await installWithYes(temp, runs, copy.bytes, i === 0 ? INSTALL_QUESTION : UPDATE_QUESTION);
      assert.equal(installed.where, 'system', copy.name);
      assert.deepEqual(installLines(temp), ['install: the elevated copy installed the system copy'], copy.name);
      assert.deepEqual(leftovers(targets.system.unix), []);
    });
  }
});

test('copies that differ from a signed build only past the program install nothing; the first process says why', async () => {
  const before = readFileSync(targets.system.unix);
  for (const copy of refusedCopies(signer.sign(rebuilt(1)))) {
    await withTemp(async (temp, runs) => {
      const run = await open(download(temp, copy.bytes), temp);
      runs.push(run);
      await answer(run, UPDATE_QUESTION, IDYES);
      const box = await messageBox(run.pid, run);
      assert.equal(box.text, 'Orvessa Night could not be installed.', copy.name);
      await wintool(['button', box.hwnd, IDOK]);
      assert.equal((await run.exited).exit, 0);
      assert.deepEqual(installLines(temp), [copy.line], copy.name);
      assert.equal(texts(temp.readHostLog()).filter((t) => t.startsWith('args ')).length, 1, `${copy.name}: nothing elevated`);
      assert.ok(readFileSync(targets.system.unix).equals(before), `${copy.name}: the system copy as it was`);
      assert.ok(!existsSync(targets.user.unix), `${copy.name}: no per-user copy`);
    });
  }
});

test('the elevated worker started by hand on those copies refuses each by its exit code and writes nothing', async () => {
  const before = readFileSync(targets.system.unix);
  for (const copy of refusedCopies(signer.sign(rebuilt(2)))) {
    await withTemp(async (temp) => {
      const file = download(temp, copy.bytes);
      const run = await launch(file.win, ['/install-system'], { temp, chosen: null, timeoutMs: 60000 });
      assert.equal((await run.exited).exit, copy.code, copy.name);
      assert.ok(readFileSync(targets.system.unix).equals(before), `${copy.name}: the system copy as it was`);
      assert.deepEqual(leftovers(targets.system.unix), [], `${copy.name}: nothing written beside it`);
    });
  }
});
