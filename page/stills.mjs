// Still frames of the shipped night page, 1920 x 1080, through headless Chromium: at t = 0, 1800
// and 3600, during cycle 0's shooting star, and one with the clock card, each drawn by the WebGL2
// renderer and by the canvas painter (the "-2d" files), and by the painter's cheaper form after
// frames of its own (the "-2d-low" files), to be looked at side by side. Prints the PNG paths.
// Run: node page/stills.mjs <outdir> [page.html]
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { launchChromium, ONE_FRAME } from '../tools/chromium.mjs';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '..');

const STILLS = [
  ['night-t0000.png', '?t=0'],
  ['night-t1800.png', '?t=1800'],
  ['night-t3600.png', '?t=3600'],
  ['night-shooting-star.png', '?t=36.2'],
  ['night-card.png', '?t=5400&clock=1&logo=1'],
];

// The painter's cheaper form ("-2d-low"), drawn at 30 frames a second from the first moment to the
// second and shown at the second; beside it the full painter at that moment where STILLS has none.
const LOW_STILLS = [
  ['night-t0000-2d-low.png', 0, 0],
  ['night-t0002-2d-low.png', 0, 2, 'night-t0002-2d.png'],
  ['night-t3600-2d-low.png', 3598, 3600],
];

const outdir = process.argv[2];
if (!outdir) {
  console.error('usage: node page/stills.mjs <outdir> [page.html]');
  process.exit(2);
}
const page = resolve(process.argv[3] || process.env.ORVESSA_PAGE || join(REPO, 'build/native/page/orvessa-night.html'));
if (!existsSync(page)) execFileSync(process.execPath, [join(REPO, 'page/build.mjs'), page], { stdio: 'inherit' });
mkdirSync(outdir, { recursive: true });

const browser = await launchChromium({ viewport: { width: 1920, height: 1080 } });
try {
  const both = STILLS.flatMap(([name, query]) => [[name, query], [name.replace('.png', '-2d.png'), query + '&renderer=2d']]);
  for (const [name, query] of both) {
    const tab = await browser.context.newPage();
    await tab.addInitScript(ONE_FRAME); // one frame, at exactly the t asked for
    await tab.goto(pathToFileURL(page).href + query);
    await tab.waitForFunction(() => window.__orvessaFrames >= 1, null, { polling: 20 });
    if (query.includes('logo=1')) {
      await tab.waitForFunction(() => document.querySelector('.night-card img')?.complete, null, { polling: 20 });
    }
    const out = resolve(outdir, name);
    await tab.screenshot({ path: out });
    console.log(out);
    await tab.close();
  }
  for (const [name, from, to, full] of LOW_STILLS) {
    const shots = [[name, true]];
    if (full) shots.push([full, false]);
    for (const [file, low] of shots) {
      const tab = await browser.context.newPage();
      await tab.addInitScript(ONE_FRAME); // the runner's one frame; the frames after it are drawn here
      await tab.goto(pathToFileURL(page).href + `?renderer=2d&t=${from}`);
      await tab.waitForFunction(() => window.__orvessaFrames >= 1, null, { polling: 20 });
      await tab.evaluate(({ from, to, low }) => {
        const c = document.getElementById('night');
        const ctx = c.getContext('2d', { alpha: false });
        const scene = {};
        const frames = Math.round((to - from) * 30);
        for (let n = low ? 0 : frames; n <= frames; n++) window.OrvessaNight.paint(ctx, c.width, c.height, from + n / 30, scene, low);
      }, { from, to, low });
      const out = resolve(outdir, file);
      await tab.screenshot({ path: out });
      console.log(out);
      await tab.close();
    }
  }
} finally {
  await browser.close();
}
