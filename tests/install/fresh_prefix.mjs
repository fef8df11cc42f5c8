// Imported before the Wine harness: makes the install tests' own Wine prefix afresh, with a
// recorder in place of control.exe (so a test sees the settings page being asked for, and no
// control panel window or process outlives it).
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';

export const prefix = process.env.WINEPREFIX;
// Removed whole below: never anything but this test's own prefix.
if (!prefix || !/^wineprefix-install(-[a-z]+)?$/.test(basename(prefix))) {
  throw new Error(`WINEPREFIX must name the install tests' own prefix, not ${prefix}`);
}
// A file system that a test mounted inside and could not unmount (it was ended) goes first.
if (existsSync('/proc/mounts')) {
  for (const line of readFileSync('/proc/mounts', 'utf8').split('\n')) {
    const point = (line.split(' ')[1] ?? '').replace(/\\040/g, ' ');
    if (point.startsWith(prefix + '/')) spawnSync('umount', ['-l', point], { stdio: 'ignore', timeout: 30000 });
  }
}
rmSync(prefix, { recursive: true, force: true });
mkdirSync(prefix, { recursive: true });
// Without pipes: the server that wineboot starts must not hold this test's output open.
spawnSync('wineboot', ['-i'], { stdio: 'ignore', timeout: 300000 });
spawnSync('wineserver', ['-w'], { stdio: 'ignore', timeout: 120000 });

export const system32 = join(prefix, 'drive_c', 'windows', 'system32');
copyFileSync(join(process.env.ORVESSA_BUILD_DIR, 'wine-helpers', 'control_recorder.exe'), join(system32, 'control.exe'));
spawnSync('wine', ['reg', 'add', 'HKCU\\Software\\Wine\\DllOverrides', '/v', 'control.exe', '/d', 'native', '/f'], {
  stdio: 'ignore',
  timeout: 60000,
});
