// A short soak of a full-screen run under Wine (see soak.mjs; bench/host/soak.mjs runs the long
// one): while page messages and ramp changes keep coming, the host's open handles and private
// bytes do not grow past a warm-up, the messages and ramps really arrive, and a key still ends
// the run. The bounds are generous: they catch a leak per message or per ramp, not heap noise.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MESSAGE_EVERY_MS, RAMP_EVERY_MS, soak } from './soak.mjs';

const SECONDS = 75;
const WARM_UP_SECONDS = 25;
const HANDLE_SLACK = 10;
const PRIVATE_SLACK = 4 * 2 ** 20;

test(`a ${SECONDS} s soak: handles and private bytes stay flat after the warm-up, and a key ends the run`, async () => {
  const r = await soak({ seconds: SECONDS, sampleEverySeconds: 5 });
  const report = JSON.stringify(r);
  assert.equal(r.exit, 0, report);
  assert.deepEqual(r.leftAlive, [], 'the browser process was ended');
  assert.ok(r.keyToSelfEndMs !== null && r.keyToSelfEndMs < 3000, report);

  // Under load fewer rounds may come than planned, but at least half of them.
  const rounds = (SECONDS * 1000 - 1500) / MESSAGE_EVERY_MS;
  assert.ok(r.pageMessages >= rounds, `${r.pageMessages} page messages for ${rounds} rounds of two`);
  assert.ok(r.logged >= rounds / 2, `${r.logged} logged`);
  assert.ok(r.rampUpdates >= (SECONDS * 1000) / RAMP_EVERY_MS, `${r.rampUpdates} ramp updates for ${r.rampChanges} changes on two monitors`);

  const warm = r.samples.filter((s) => s.at_s >= WARM_UP_SECONDS - 10 && s.at_s <= WARM_UP_SECONDS);
  const later = r.samples.filter((s) => s.at_s > WARM_UP_SECONDS);
  assert.ok(warm.length > 0 && later.length >= 5, JSON.stringify(r.samples));
  assert.ok(r.samples.every((s) => s.handles > 0 && s.private > 0), 'handles and private bytes are read');
  const most = (list, key) => Math.max(...list.map((s) => s[key]));
  assert.ok(most(later, 'handles') <= most(warm, 'handles') + HANDLE_SLACK, JSON.stringify(r.samples));
  assert.ok(most(later, 'private') <= most(warm, 'private') + PRIVATE_SLACK, JSON.stringify(r.samples));
});
