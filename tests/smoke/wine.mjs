// The smoke test's Wine side: a fresh Wine prefix with the project's stand-in WebView2 runtime
// installed the way the real one is (its files below "C:\Program Files (x86)" and its folder
// registered in the 32-bit registry view), so that the screen saver finds it as it finds the real
// one on Windows. The stand-in is told to post the page's debug report, as the page would.
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';

const RUNTIME_KEY = 'HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const VERSION = '130.0.2849.56';
const VERSION_FOLDER = `C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\${VERSION}`;

// `prefix` is removed whole and made anew: only a folder named for this test is accepted.
export async function prepareWine({ buildDir, prefix }) {
  if (!basename(prefix).startsWith('wineprefix-smoke')) throw new Error(`the Wine prefix must be named wineprefix-smoke..., not ${prefix}`);
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run under scripts/wine-env.sh (a two-monitor Xvfb)');
  process.env.WINEPREFIX = prefix;
  process.env.WINEDEBUG ??= '-all';
  process.env.WINEDLLOVERRIDES ??= 'mscoree,mshtml=';
  rmSync(prefix, { recursive: true, force: true });
  mkdirSync(prefix, { recursive: true });
  // Without pipes: a server started here must not hold this process's output open.
  spawnSync('wineboot', ['-i'], { stdio: 'ignore', timeout: 300000 });
  spawnSync('wineserver', ['-w'], { stdio: 'ignore', timeout: 120000 });

  // The harness keeps this prefix's desktop up (as a child of its own helper, not of a run).
  process.env.ORVESSA_BUILD_DIR = buildDir;
  const { winPath } = await import('../wine/harness.mjs');
  const { dllLayout, readRecords } = await import('../standin/standin.mjs');
  const driveC = join(prefix, 'drive_c');
  dllLayout(join(driveC, 'Program Files (x86)', 'Microsoft', 'EdgeWebView', 'Application', VERSION));
  const added = spawnSync('wine', ['reg', 'add', RUNTIME_KEY, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', VERSION_FOLDER, '/reg:32', '/f'], {
    stdio: 'ignore',
    timeout: 60000,
  });
  if (added.status !== 0) throw new Error(`could not register the stand-in runtime (reg add: ${added.status})`);

  return {
    name: `Wine, the stand-in WebView2 runtime in ${VERSION_FOLDER} of ${prefix}`,
    viaWine: true,
    browserExe: 'standin_browser.exe',
    toWin: winPath,
    // The stand-in's switches for one run, recording into `dir`; ORVESSA_STANDIN_REPORT from the
    // caller's environment wins (0 leaves the report out, to see the smoke test fail).
    runEnv(dir) {
      return {
        ORVESSA_STANDIN_LOG: winPath(join(dir, 'standin-record.jsonl')),
        ORVESSA_STANDIN_REPORT: process.env.ORVESSA_STANDIN_REPORT ?? '1',
      };
    },
    // The browser process IDs the stand-in reported to the host in that run.
    browserIds(dir) {
      return readRecords(join(dir, 'standin-record.jsonl'))
        .filter((r) => r.call === 'get_BrowserProcessId')
        .map((r) => Number(r.value));
    },
  };
}
