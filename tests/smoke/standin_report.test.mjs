// The stand-in runtime's page report (ORVESSA_STANDIN_REPORT), which the smoke test relies on
// under Wine: a web view given the debug report script posts what that script makes a page post,
// through the page bridge, 1500 ms after its document; every web view given the bridge posts the
// renderer line a page reports at its start, which reaches the host's log whichever switch turns
// the log on; without the switch, nothing. Played with the ramp probe build, whose first monitor
// has a ramp.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeTempDir, paths, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';
import { pageReports, rendererLines, windowLines } from './checks.mjs';

const probe = join(paths.buildDir, 'OrvessaNightRampProbe.scr');
const RAMP_VALUE = 4660;

const cases = [
  { name: 'the debug report script and the switch: a report per page', debug: true, report: '1', reports: true },
  { name: 'the log on through its marker only, so no report script: no report, but the renderer lines', debug: false, report: '1', reports: false },
  { name: 'the report script without the switch: none', debug: true, report: null, reports: false },
];

for (const c of cases) {
  test(c.name, async () => {
    const temp = makeTempDir();
    try {
      const standin = installStandin(temp);
      const script = join(temp.dir, 'ramps.txt');
      writeFileSync(script, `1280x1024 ${RAMP_VALUE}\n`);
      if (!c.debug) mkdirSync(join(temp.dir, 'orvessa-night-debug'));
      const run = await launch(probe, ['/s'], {
        temp,
        timeoutMs: 30000,
        env: {
          ...standin.env,
          ORVESSA_SCRIPTED_RAMPS: winPath(script),
          ORVESSA_NIGHT_QUIT_AFTER: '4',
          ORVESSA_NIGHT_DEBUG: c.debug ? '' : null,
          ORVESSA_STANDIN_REPORT: c.report,
        },
      });
      assert.equal((await run.exited).exit, 0);
      const log = temp.readLog();
      const windows = windowLines(log);
      assert.equal(windows.length, 2);
      const reports = pageReports(log);
      const messages = calls(standin.records(), 'page_message').map((r) => r.value);
      const renderers = rendererLines(log);
      if (c.report === '1') {
        // One renderer line per page, as the page posted it, in the log.
        const want = 'renderer 2d: software rasteriser by name; gpu ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0, D3D11)';
        assert.deepEqual(renderers.map((r) => r.text), [want, want]);
        assert.deepEqual(renderers.map((r) => r.problem), [undefined, undefined]);
        assert.deepEqual(messages.filter((m) => m.startsWith('log:renderer ')), ['log:' + want, 'log:' + want]);
      } else {
        assert.deepEqual(renderers, []);
      }
      const posted = messages.filter((m) => !m.startsWith('log:renderer '));
      if (!c.reports) {
        assert.deepEqual(reports, []);
        assert.deepEqual(posted, []);
        return;
      }
      const monitors = (await wintool(['monitors'])).map(({ rect: [l, t, r, b] }) => [r - l, b - t]);
      assert.equal(reports.length, 2);
      for (const [i, { report, text }] of reports.entries()) {
        const ramp = windows[i].width === 1280;
        assert.deepEqual({ ...report, sw: 0, sh: 0 }, {
          w: windows[i].width, h: windows[i].height, dpr: 1, sw: 0, sh: 0,
          ramp, g20: ramp ? Array(6).fill(RAMP_VALUE) : null,
        });
        assert.ok(monitors.some(([w, h]) => w === report.sw && h === report.sh), `screen of a monitor: ${text}`);
      }
      // Through the bridge, as page messages, and not before the page's 1500 ms.
      assert.deepEqual(posted, reports.map((r) => 'log:' + r.text));
      const windowTick = log.find((l) => l.text === windows[0].text).tick;
      const reportTick = log.find((l) => l.text === reports[0].text).tick;
      assert.ok(reportTick - windowTick >= 1500, `reported ${reportTick - windowTick} ms after the page was set up`);
    } finally {
      temp.cleanup();
    }
  });
}
