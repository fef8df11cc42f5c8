// Soak of a full-screen run under Wine: ten minutes (or the minutes given) of the ramp test build
// with the stand-in runtime delivering page messages and ramp changes every few seconds. Prints the
// host's open handles and private bytes per minute, their change after the first minute, and how
// long a key takes to end the run. Printed only.
//   ORVESSA_BUILD_DIR=build/windows node bench/host/soak.mjs [minutes]
import { MESSAGE_EVERY_MS, RAMP_EVERY_MS, soak } from '../../tests/webview/soak.mjs';

const minutes = Number(process.argv[2] ?? 10);
const mib = (bytes) => (bytes / 2 ** 20).toFixed(2);
console.log(`soak: ${minutes} min full screen, two monitors; page messages every ${MESSAGE_EVERY_MS} ms, ` +
  `ramp changes every ${RAMP_EVERY_MS} ms`);
const result = await soak({
  seconds: minutes * 60,
  sampleEverySeconds: 10,
  onSample: (s) => process.stderr.write(`  ${s.at_s} s: ${s.handles} handles, ${mib(s.private)} MiB private\n`),
});

// One row per minute: the sample closest to each whole minute.
const rows = [];
for (let m = 0; m <= minutes; m++) {
  const s = result.samples.reduce((best, x) => (Math.abs(x.at_s - 60 * m) < Math.abs(best.at_s - 60 * m) ? x : best));
  if (!rows.some((r) => r.at_s === s.at_s)) {
    rows.push({ minute: m, at_s: s.at_s, handles: s.handles, private_mib: mib(s.private), working_set_mib: mib(s.working_set) });
  }
}
console.table(rows);
const afterFirst = result.samples.filter((s) => s.at_s >= 60);
if (afterFirst.length > 1) {
  const first = afterFirst[0];
  const spread = (key) => Math.max(...afterFirst.map((s) => s[key])) - Math.min(...afterFirst.map((s) => s[key]));
  const last = afterFirst.at(-1);
  console.log(`after the first minute: handles ${first.handles} -> ${last.handles} (range ${spread('handles')}), ` +
    `private ${mib(first.private)} -> ${mib(last.private)} MiB (range ${mib(spread('private'))} MiB)`);
}
console.log(`page messages delivered ${result.pageMessages} (${result.logged} logged), ramp changes written ` +
  `${result.rampChanges}, ramp updates run in pages ${result.rampUpdates}`);
console.log(`key to the host ending itself: ${result.keyToSelfEndMs} ms; key command to the process gone: ` +
  `${result.keyCommandToGoneMs} ms; exit code ${result.exit}; browser processes left: ${result.leftAlive.length}`);
