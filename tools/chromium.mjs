// Starts the system's Chromium for the page's browser tests, still frames and benchmark.
// Never downloads a browser: CHROMIUM names one, else chromium (or chromium-browser) on PATH.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';

export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no Chromium found: put chromium on PATH or set CHROMIUM');
}

// A persistent context on a fresh profile folder, removed again by close().
// `viewport` null takes the window's own size; `args` are added to the command line.
export async function launchChromium({ headless = true, viewport = { width: 1920, height: 1080 },
  deviceScaleFactor = 1, hasTouch = false, args: extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'orvessa-chromium-'));
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', ...extra];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(), headless, args, viewport,
    ...(viewport ? { deviceScaleFactor, hasTouch } : {}),
  });
  return {
    context,
    async close() {
      await context.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Lets the night draw exactly one frame, so pixels can be read at a known t: the first
// animation-frame callback runs, every later request is held back.
export const ONE_FRAME = `(() => {
  const request = window.requestAnimationFrame.bind(window);
  let granted = 0;
  window.__orvessaFrames = 0;
  window.requestAnimationFrame = (cb) => {
    if (granted++ > 0) return 0;
    return request((now) => { cb(now); window.__orvessaFrames++; });
  };
})();`;
