// A long full-screen run under Wine, shared by the soak test and bench/host/soak.mjs: the ramp test
// build with the stand-in runtime, whose first web view gets a page message round ("log:soak",
// written to the log, and "ping", ignored) every few seconds while the scripted ramps of both
// monitors change every few seconds. The host's open handles and private bytes are sampled
// throughout; at the end a key ends the run.
//
//   soak({ seconds, sampleEverySeconds, onSample })  resolves to
//     { samples: [{ at_s, handles, private, working_set }], keyToSelfEndMs, keyCommandToGoneMs, exit,
//       pageMessages, logged, rampUpdates, rampChanges, leftAlive: [ids still running] }
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { delay, launch, makeTempDir, paths, texts, waitForLog, winPath, wintool } from '../wine/harness.mjs';
import { calls, installStandin } from '../standin/standin.mjs';

const probe = join(paths.buildDir, 'OrvessaNightRampProbe.scr');
export const MESSAGE_EVERY_MS = 3000;
export const RAMP_EVERY_MS = 3000;

// Monitor names as the ramp test build gives them: the size of each screen window.
async function monitorNames() {
  return (await wintool(['monitors'])).map(({ rect: [l, t, r, b] }) => `${r - l}x${b - t}`);
}

export async function soak({ seconds, sampleEverySeconds = 10, onSample = () => {} }) {
  const temp = makeTempDir();
  let run = null;
  try {
    const standin = installStandin(temp);
    const script = join(temp.dir, 'ramps.txt');
    const names = await monitorNames();
    let rampChanges = 0;
    const writeRamps = () => {
      // Each change gives every monitor a value of its own that it did not have before.
      const base = 100 * (1 + (rampChanges % 50));
      writeFileSync(script, names.map((name, i) => `${name} ${base + i}\n`).join(''));
      rampChanges++;
    };
    writeRamps();
    run = await launch(probe, ['/s'], {
      temp,
      timeoutMs: (seconds + 180) * 1000,
      env: {
        ...standin.env,
        ORVESSA_NIGHT_DEBUG: '',
        LOCALAPPDATA: 'C:\\orvessa-test-local',
        ORVESSA_SCRIPTED_RAMPS: winPath(script),
        ORVESSA_STANDIN_MESSAGES: 'log:soak|ping',
        ORVESSA_STANDIN_MESSAGE_DELAY: '1500',
        ORVESSA_STANDIN_MESSAGE_EVERY: String(MESSAGE_EVERY_MS),
        ORVESSA_STANDIN_BROWSER_SECONDS: String(seconds + 240),
      },
    });
    const started = Date.now();
    const armed = await waitForLog(temp, (l) => texts(l).some((t) => t.startsWith('watching input')), 30000);
    if (!texts(armed).some((t) => t.startsWith('watching input'))) throw new Error(`never armed: ${texts(armed).join(' | ')}`);

    const samples = [];
    const take = async () => {
      const now = Date.now() - started;
      // A helper that Wine fails to start under load prints nothing: ask again, a few times.
      let answer = [];
      for (let tries = 0; tries < 3 && answer.length === 0; tries++) {
        if (tries > 0) await delay(500);
        answer = await wintool(['usage', run.pid]);
      }
      const [usage] = answer;
      if (!usage) throw new Error(`no usage of the run after ${now} ms (wintool exit code ${answer.code})`);
      if (usage.error !== undefined) throw new Error(`the run is gone after ${now} ms: ${JSON.stringify(usage)}`);
      const sample = { at_s: Math.round(now / 1000), handles: usage.handles, private: usage.private, working_set: usage.working_set };
      samples.push(sample);
      onSample(sample);
    };
    let nextSample = 0;
    let nextRamp = RAMP_EVERY_MS;
    while (Date.now() - started < seconds * 1000) {
      const now = Date.now() - started;
      if (now >= nextRamp) {
        writeRamps();
        nextRamp += RAMP_EVERY_MS;
      }
      if (now >= nextSample) {
        await take();
        nextSample += sampleEverySeconds * 1000;
      }
      await delay(200);
    }
    await take();

    const records = standin.records();
    const browsers = calls(records, 'CreateWebViewEnvironmentWithOptionsInternal').map((r) => r.value.browser);
    const before = Date.now();
    const [sent] = await wintool(['key', 0x20]);
    const end = await run.exited;
    const keyCommandToGoneMs = Date.now() - before;
    const log = temp.readHostLog();
    const last = log.at(-1);
    const alive = browsers.length ? Object.entries((await wintool(['alive', ...browsers]))[0]) : [];
    return {
      samples,
      exit: end.exit,
      keyToSelfEndMs: last?.text === 'leave: ending self' ? last.tick - sent.tick : null,
      keyCommandToGoneMs,
      pageMessages: calls(records, 'page_message').length,
      logged: texts(temp.readLog()).filter((t) => t === 'soak').length,
      rampUpdates: calls(records, 'ExecuteScript').length,
      rampChanges,
      leftAlive: alive.filter(([, up]) => up).map(([id]) => Number(id)),
    };
  } finally {
    await run?.stop();
    temp.cleanup();
  }
}
