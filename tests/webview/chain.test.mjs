// The whole chain: what the host hands a web view under Wine (the stand-in records it), played
// in headless Chromium with only the runtime's page-to-host channel stubbed. The night must draw,
// the debug report must come, and a key must post "exit".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeTempDir, paths } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';
import { launchChromium } from '../../tools/chromium.mjs';
import { decodePng } from '../browser/helpers.mjs';

// WebView2's page-to-host channel, as the bridge script expects it.
const CHANNEL_STUB = `window.__hostMessages = [];
window.chrome = window.chrome || {};
window.chrome.webview = { postMessage: (s) => window.__hostMessages.push(s) };`;

function identityRampUpdate() {
  const channel = Array.from({ length: 256 }, (_, m) => 257 * m).join(',');
  return `window.OrvessaNight && OrvessaNight.setRamp({"r":[${channel}],"g":[${channel}],"b":[${channel}]});`;
}

async function recordedPage() {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const run = await launch(paths.scr, ['/s'], {
      temp,
      timeoutMs: 20000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_STANDIN_MESSAGES: 'exit', ORVESSA_STANDIN_MESSAGE_DELAY: '1000' },
    });
    assert.equal((await run.exited).exit, 0);
    const records = ofView(standin.records(), 1);
    return {
      scripts: calls(records, 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value),
      document: calls(records, 'NavigateToString')[0].value,
      bounds: calls(records, 'put_Bounds')[0].value,
    };
  } finally {
    temp.cleanup();
  }
}

test('the recorded document and start-up scripts draw the night and post "exit" on a key', async () => {
  const recorded = await recordedPage();
  assert.equal(recorded.scripts.length, 2, 'bridge and debug report');
  const [, , width, height] = recorded.bounds;
  const browser = await launchChromium({ viewport: { width: Math.round(width / 2), height: Math.round(height / 2) } });
  try {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(CHANNEL_STUB);
    for (const script of recorded.scripts) await page.addInitScript(script);
    // Served as an opaque document, as a string hand-over gives it: no URL query reaches the page.
    await page.route('http://orvessa.invalid/', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: recorded.document }));
    await page.goto('http://orvessa.invalid/');

    // The bridge is read-only and forwards to the channel.
    const ipc = await page.evaluate(() => {
      const before = window.ipc;
      try { window.ipc = null; } catch { /* strict code would throw */ }
      return { same: window.ipc === before, frozen: Object.isFrozen(window.ipc) };
    });
    assert.deepEqual(ipc, { same: true, frozen: true });

    // The debug report, about 1.5 s after the load event; before it, the renderer the page chose.
    await page.waitForFunction(() => window.__hostMessages.some((m) => m.startsWith('log:{')), null, { timeout: 10000 });
    const messages = await page.evaluate(() => window.__hostMessages);
    assert.match(messages.find((m) => m.startsWith('log:renderer ')) || '', /^log:renderer (webgl2|2d): /);
    const report = messages.find((m) => m.startsWith('log:{'));
    const fields = JSON.parse(report.slice(4));
    assert.deepEqual(Object.keys(fields), ['w', 'h', 'dpr', 'sw', 'sh', 'ramp', 'g20']);
    assert.equal(fields.ramp, false);
    assert.equal(fields.g20, null);

    // The night is drawn: some pixels are lit, almost all stay black. Read from a screenshot,
    // which shows the night whichever renderer drew it (a WebGL2 canvas keeps nothing between
    // frames to read back).
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => document.querySelectorAll('canvas').length > 0), true, 'the page has its canvas');
    const shot = decodePng(await page.screenshot());
    let count = 0;
    for (let i = 0; i < shot.rgba.length; i += 4) if (shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2] > 30) count++;
    const lit = { count, total: shot.width * shot.height };
    assert.ok(lit.count > 0, 'something of the night is drawn');
    assert.ok(lit.count < lit.total / 2, 'the night stays mostly black');

    // The ramp update script the host would run on a change is accepted.
    await page.evaluate(identityRampUpdate());
    assert.ok(!(await page.evaluate(() => window.__hostMessages)).includes('exit'), 'no exit before any input');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.__hostMessages.includes('exit'), null, { timeout: 5000 });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
