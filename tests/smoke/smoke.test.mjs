// The smoke test under Wine, with the stand-in runtime installed in a fresh prefix: it passes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkLines, runSmoke } from './run_smoke.mjs';

test('smoke.mjs passes with the stand-in runtime', async () => {
  const { code, output } = await runSmoke('smoke');
  assert.equal(code, 0, 'smoke.mjs failed');
  const checks = checkLines(output);
  assert.ok(checks.length > 0 && checks.every((c) => c.ok));
  // Both runs were checked, each page with its report.
  assert.equal(checks.filter((c) => c.what.startsWith('page report for window')).length,
    checks.filter((c) => c.what.startsWith('window line for monitor')).length + 1);
});
