// Runs smoke.mjs under Wine as a child process, as a person would; it makes its prefix
// (build/windows/wineprefix-smoke) afresh each time. Its output goes on to this test's output as
// it comes; its logs are kept in build/windows/<name>.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const buildDir = process.env.ORVESSA_BUILD_DIR;
if (!buildDir) throw new Error('ORVESSA_BUILD_DIR is not set (run through CTest)');

// Resolves to { code, output }.
export function runSmoke(name, env = {}) {
  const args = [
    join(dirname(fileURLToPath(import.meta.url)), 'smoke.mjs'),
    '--build', buildDir,
    '--out', join(buildDir, name),
    '--prefix', join(buildDir, 'wineprefix-smoke'),
    '--seconds', '8',
  ];
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    for (const stream of [child.stdout, child.stderr]) {
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => {
        output += chunk;
        process.stdout.write(chunk);
      });
    }
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, output }));
  });
}

// The check lines of its output: [{ ok, what }].
export const checkLines = (output) =>
  output.split('\n').flatMap((line) => {
    const m = /^ {2}(ok {2}|MISS) {2}(.*)$/.exec(line);
    return m ? [{ ok: m[1] !== 'MISS', what: m[2] }] : [];
  });
