// The smoke test fails when the pages' debug reports and renderer lines do not arrive: the
// stand-in is told not to post them, and every other check still passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkLines, runSmoke } from './run_smoke.mjs';

test('smoke.mjs fails, on the page reports and renderer lines alone, when the stand-in posts none', async () => {
  const { code, output } = await runSmoke('smoke-without-report', { ORVESSA_STANDIN_REPORT: '0' });
  assert.equal(code, 1, 'smoke.mjs must end with 1 on a miss');
  const checks = checkLines(output);
  const missed = checks.filter((c) => !c.ok);
  const pages = checks.filter((c) => c.what.startsWith('window line for monitor')).length + 1;
  const reports = missed.filter((c) => c.what.startsWith('page report'));
  assert.equal(reports.length, pages, 'one miss for each page');
  for (const miss of reports) assert.match(miss.what, /^page report for window \d+ \(window \d+x\d+ dpi \d+ preview (true|false)\): none arrived$/);
  const renderers = missed.filter((c) => c.what.startsWith('renderer lines'));
  assert.equal(renderers.length, 2, 'one miss for each run, the full-screen one and the preview');
  for (const miss of renderers) assert.match(miss.what, /^renderer lines, one for each of \d+ pages: none arrived$/);
  assert.equal(missed.length, pages + 2, 'and nothing else');
  assert.ok(checks.some((c) => c.ok && c.what.startsWith('end of the run')), 'the run itself went as it should');
  assert.match(output, /smoke test FAILED: \d+ missed/);
});
