// The smoke test fails when the pages' debug reports do not arrive: the stand-in is told not to
// post them, and every other check still passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkLines, runSmoke } from './run_smoke.mjs';

test('smoke.mjs fails, on the page reports alone, when the stand-in posts none', async () => {
  const { code, output } = await runSmoke('smoke-without-report', { ORVESSA_STANDIN_REPORT: '0' });
  assert.equal(code, 1, 'smoke.mjs must end with 1 on a miss');
  const checks = checkLines(output);
  const missed = checks.filter((c) => !c.ok);
  const pages = checks.filter((c) => c.what.startsWith('window line for monitor')).length + 1;
  assert.equal(missed.length, pages, 'one miss for each page');
  for (const miss of missed) assert.match(miss.what, /^page report for window \d+ \(window \d+x\d+ dpi \d+ preview (true|false)\): none arrived$/);
  assert.ok(checks.some((c) => c.ok && c.what.startsWith('end of the run')), 'the run itself went as it should');
  assert.match(output, /smoke test FAILED: \d+ missed/);
});
