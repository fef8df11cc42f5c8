// Gamma ramps under Wine, played from a script file by a test build of the host (the Xvfb
// display has no ramp of its own; monitors are named after their windows' sizes): the ramp script at creation, and changes that the watcher
// notices and the window procedure hands to the right page as the ramp update script; a page made
// again starts with the ramp its monitor has then.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, until, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin, ofView } from '../standin/standin.mjs';

const probe = join(paths.buildDir, 'OrvessaNightRampProbe.scr');

function json(value) {
  const channel = Array(256).fill(value).join(',');
  return `{"r":[${channel}],"g":[${channel}],"b":[${channel}]}`;
}
const update = (value) => `window.OrvessaNight && OrvessaNight.setRamp(${json(value)});`;

test('ramp script at creation; a change reaches only its page; a first good read after a failed one is sent', async () => {
  const temp = makeTempDir();
  try {
    const standin = installStandin(temp);
    const script = join(temp.dir, 'ramps.txt');
    const ramps = (lines) => writeFileSync(script, lines.map(([d, v]) => `${d} ${v}\n`).join(''));
    // The first monitor has a ramp, the second none yet.
    ramps([['1280x1024', 100]]);
    const run = await launch(probe, ['/s'], {
      temp,
      timeoutMs: 30000,
      env: { ...standin.env, ORVESSA_SCRIPTED_RAMPS: winPath(script), ORVESSA_STANDIN_MESSAGES: 'exit', ORVESSA_STANDIN_MESSAGE_DELAY: '10000' },
    });
    await delay(3000);
    const startScripts = (view) => calls(ofView(standin.records(), view), 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value);
    assert.equal(startScripts(1).at(-1), `window.orvessaRamp = ${json(100)};`);
    assert.equal(startScripts(2).length, 1, 'no ramp script for a monitor without a ramp');
    assert.deepEqual(calls(standin.records(), 'ExecuteScript'), [], 'the baseline is not sent');

    // Now the first monitor changes and the second reads for the first time.
    ramps([['1280x1024', 200], ['1024x768', 300]]);
    await delay(3000);
    const ran = (view) => calls(ofView(standin.records(), view), 'ExecuteScript').map((r) => r.value);
    assert.deepEqual(ran(1), [update(200)]);
    assert.deepEqual(ran(2), [update(300)]);

    // Unchanged ramps are not sent again.
    await delay(2500);
    assert.deepEqual(ran(1), [update(200)]);
    assert.deepEqual(ran(2), [update(300)]);
    assert.deepEqual((await wintool(['alive', run.pid]))[0], { [run.pid]: true });
    const end = await run.exited;
    assert.equal(end.exit, 0);
  } finally {
    temp.cleanup();
  }
});

test('a page made again on a new browser starts with the ramp its monitor has now', async () => {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const script = join(temp.dir, 'ramps.txt');
    const ramps = (lines) => writeFileSync(script, lines.map(([d, v]) => `${d} ${v}\n`).join(''));
    ramps([['1280x1024', 100]]);
    run = await launch(probe, ['/s'], {
      temp,
      timeoutMs: 40000,
      env: { ...standin.env, ORVESSA_NIGHT_DEBUG: '', ORVESSA_SCRIPTED_RAMPS: winPath(script), ORVESSA_STANDIN_BROWSER_CRASH: '6000' },
    });
    await delay(2500);
    ramps([['1280x1024', 200]]);
    const records = () => standin.records();
    await until('the change delivered', () => calls(ofView(records(), 1), 'ExecuteScript').some((r) => r.value === update(200)), 10000);
    await until('the pages made again', () => calls(records(), 'CreateCoreWebView2Controller').length === 4, 15000);
    const controllers = calls(records(), 'CreateCoreWebView2Controller');
    const again = controllers.find((c) => c.view > 2 && c.value.parent === controllers[0].value.parent);
    const startScripts = calls(ofView(records(), again.view), 'AddScriptToExecuteOnDocumentCreated').map((r) => r.value);
    assert.equal(startScripts.at(-1), `window.orvessaRamp = ${json(200)};`, 'the ramp delivered since, not the first one');
    await wintool(['key', 0x20]);
    assert.equal((await run.exited).exit, 0);
  } finally {
    await run?.stop();
    temp.cleanup();
  }
});
