// Still frames of the shipped night page, 1920 x 1080, through headless Chromium: at t = 0, 1800
// and 3600, during cycle 0's shooting star, and one with the clock card, each drawn by the WebGL2
// renderer (forced, since headless Chromium's WebGL2 is a software rasteriser that the page would
// otherwise pass over) and by the canvas painter (the "-2d" files); and the painter after two
// seconds of its own frames at 30 frames a second up to the moment (the "-2d-frames" files), where
// its slices show what they were drawn at. To be looked at side by side. Prints the PNG paths.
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

// The painter drawn at 30 frames a second over the two seconds before the moment, and shown at it.
const FRAME_STILLS = [
  ['night-t0002-2d-frames.png', 2],
  ['night-t1800-2d-frames.png', 1800],
  ['night-t3600-2d-frames.png', 3600],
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
  const both = STILLS.flatMap(([name, query]) => [[name, query + '&renderer=webgl2'],
    [name.replace('.png', '-2d.png'), query + '&renderer=2d']]);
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
  for (const [name, to] of FRAME_STILLS) {
    const tab = await browser.context.newPage();
    await tab.addInitScript(ONE_FRAME); // the runner's one frame; the frames after it are drawn here
    await tab.goto(pathToFileURL(page).href + `?renderer=2d&t=${to - 2}`);
    await tab.waitForFunction(() => window.__orvessaFrames >= 1, null, { polling: 20 });
    await tab.evaluate((to) => {
      const c = document.getElementById('night');
      const ctx = c.getContext('2d', { alpha: false });
      const scene = {};
      for (let n = 60; n >= 0; n--) window.OrvessaNight.paint(ctx, c.width, c.height, to - n / 30, scene);
    }, to);
    const out = resolve(outdir, name);
    await tab.screenshot({ path: out });
    console.log(out);
    await tab.close();
  }
} finally {
  await browser.close();
}
