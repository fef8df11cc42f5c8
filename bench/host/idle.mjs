// Idle cost of a full-screen run under Wine: CPU time and peak memory of untouched runs (ended by
// ORVESSA_NIGHT_QUIT_AFTER), as the Windows side reports them. A two-second run next to each
// ten-second one separates the start-up cost from the idle cost per second. Printed only.
//   ORVESSA_BUILD_DIR=build/windows node bench/host/idle.mjs [runs]
import { launch, makeTempDir, paths, texts } from '../../tests/wine/harness.mjs';

const runs = Number(process.argv[2] ?? 3);
const rows = [];
for (let i = 0; i < 2 * runs; i++) {
  const seconds = i % 2 ? 10 : 2;
  const temp = makeTempDir();
  try {
    const run = await launch(paths.scr, ['/s'], {
      temp,
      env: { ORVESSA_NIGHT_DEBUG: '', ORVESSA_NIGHT_QUIT_AFTER: String(seconds) },
      timeoutMs: (seconds + 20) * 1000,
    });
    const end = await run.exited;
    const log = temp.readHostLog();
    const armed = log.find((l) => l.text.startsWith('watching input'));
    rows.push({
      quit_after_s: seconds,
      exit: end.exit,
      wall_ms: end.ms,
      cpu_ms: end.cpu_ms,
      cpu_percent: ((100 * end.cpu_ms) / end.ms).toFixed(2),
      peak_working_set_mib: (end.peak_working_set / 2 ** 20).toFixed(1),
      peak_private_mib: (end.peak_private / 2 ** 20).toFixed(1),
      start_to_armed_ms: armed ? armed.tick - log[0].tick : null,
      lines: texts(log).length,
    });
  } finally {
    temp.cleanup();
  }
}
console.log('full-screen runs, untouched, two monitors; peak private bytes read 0 where Wine does not report them');
console.table(rows);
const mean = (s, key) => {
  const r = rows.filter((x) => x.quit_after_s === s);
  return r.reduce((sum, x) => sum + Number(x[key]), 0) / r.length;
};
const idle = (mean(10, 'cpu_ms') - mean(2, 'cpu_ms')) / (mean(10, 'wall_ms') - mean(2, 'wall_ms'));
console.log(`idle CPU: ${(1000 * idle).toFixed(2)} ms per second (${(100 * idle).toFixed(3)} %), ` +
  `start-up and end: about ${(mean(2, 'cpu_ms') - idle * mean(2, 'wall_ms')).toFixed(0)} ms CPU`);
