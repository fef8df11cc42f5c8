// Where the canvas painter's CPU goes when it draws a whole frame (its first, and the first after a
// gap, a new size or the moon's new crossing; the frames between redraw a slice of the slow parts):
// the whole browser in a real 1920 x 1080 window (as in cpu.mjs) for painters made of more and
// more of the painter's steps, each drawn whole every frame, each step's cost per drawn frame the
// difference to the one before. Prints figures, asserts nothing.
// Run: node bench/page/painter-parts.mjs [--seconds 10] [--warmup 4] [--runs 1] [--steps LIST ...]
// (a LIST is the painter's steps, comma-separated, and may carry '&options={...}': the night
// canvas's context options to try)
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { bundle } from '../../page/build.mjs';
import { realWindow, calmStart } from './real-window.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { values: opts } = parseArgs({
  options: { seconds: { type: 'string', default: '10' }, warmup: { type: 'string', default: '4' },
    runs: { type: 'string', default: '1' }, steps: { type: 'string', multiple: true } },
});
const SECONDS = Number(opts.seconds);
const WARMUP = Number(opts.warmup);

const ORDER = ['backdrop', 'aurora', 'stars', 'moon', 'ridges', 'flies'];
const ladders = opts.steps || ['black', ...ORDER.map((_, i) => ORDER.slice(0, i + 1).join(','))];

const dir = mkdtempSync(join(tmpdir(), 'orvessa-parts-'));
const doc = join(dir, 'parts.html');
writeFileSync(doc, readFileSync(join(REPO, 'page/src/shell.html'), 'utf8')
  .replace('@LIBRARY@', (await bundle(join(REPO, 'bench/page/parts.mjs'))).trimEnd()).replace('@BOOTSTRAP@', ''));
const t = calmStart(1000, WARMUP + SECONDS + 15);
const win = await realWindow({ warmup: WARMUP, seconds: SECONDS });
try {
  console.log(`whole browser, CPU ms per drawn frame, real 1920 x 1080 window on Xvfb ${win.display}, from t = ${t}:`);
  for (let run = 1; run <= Number(opts.runs); run++) {
    let previous = null;
    for (const steps of ladders) {
      const r = await win.measure(pathToFileURL(doc).href + `?t=${t}&steps=${steps}`);
      const step = previous === null ? '' : `  (+${(r.msPerFrame - previous).toFixed(1)})`;
      console.log(`  ${steps.padEnd(44)} ${r.msPerFrame.toFixed(1)} ms a frame${step}  ${r.fps.toFixed(1)} frames/s`);
      previous = r.msPerFrame;
    }
  }
} finally {
  await win.close();
  rmSync(dir, { recursive: true, force: true });
}
