// The project's helper wintool.exe (tests/wine/wintool.c), started directly on Windows and through
// `wine` elsewhere. Every command prints JSON lines; each child has a time limit.
import { spawn } from 'node:child_process';

export function makeTools(wintoolExe, { viaWine }) {
  const [program, ...prefix] = viaWine ? ['wine', wintoolExe] : [wintoolExe];

  // A running command: { lines, waitFor(pred, ms) -> line, done -> exit code }.
  function start(args, timeoutMs = 30000) {
    const child = spawn(program, [...prefix, ...args.map(String)], { stdio: ['ignore', 'pipe', 'ignore'], windowsHide: true });
    const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    const lines = [];
    const waiters = new Set();
    let buffer = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      for (let nl; (nl = buffer.indexOf('\n')) >= 0; buffer = buffer.slice(nl + 1)) {
        const text = buffer.slice(0, nl).trim();
        if (!text.startsWith('{')) continue;
        const line = JSON.parse(text);
        lines.push(line);
        for (const w of waiters) if (w.pred(line)) w.settle(line);
      }
    });
    const done = new Promise((resolve) => {
      child.on('error', () => resolve(null));
      child.on('close', (code) => {
        clearTimeout(killer);
        for (const w of waiters) w.settle(null);
        resolve(code);
      });
    });
    // Resolves to the first matching line, or to null when the command ends or the time is up.
    function waitFor(pred, ms = 30000) {
      const seen = lines.find(pred);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => {
        const w = { pred };
        const timer = setTimeout(() => w.settle(null), ms);
        w.settle = (line) => {
          clearTimeout(timer);
          waiters.delete(w);
          resolve(line);
        };
        waiters.add(w);
      });
    }
    return { lines, waitFor, done };
  }

  // One short command; resolves to its lines.
  async function tool(args, timeoutMs = 30000) {
    const running = start(args, timeoutMs);
    await running.done;
    return running.lines;
  }

  // Starts `exe` with the given variables set inside Windows (Wine takes TEMP and the like from
  // its registry otherwise). Resolves to { pid, exited } once the process exists; `exited`
  // resolves to { exit, ms } or { timeout: true } (the helper then has terminated it).
  async function launch(exe, args, env, timeoutMs) {
    const envArgs = Object.entries(env).flatMap(([name, value]) => ['--env', `${name}=${value}`]);
    const running = start(['run', '--timeout', timeoutMs, ...envArgs, '--', exe, ...args], timeoutMs + 30000);
    const first = await running.waitFor((l) => 'pid' in l || 'error' in l, 60000);
    if (!first || !('pid' in first)) throw new Error(`could not start ${exe}: ${first ? first.error : 'no answer from wintool'}`);
    const exited = running.waitFor((l) => 'exit' in l || 'timeout' in l, timeoutMs + 30000).then((l) => l ?? { timeout: true });
    return { pid: first.pid, exited };
  }

  const snapshot = async () => (await tool(['ps'])).filter((l) => 'pid' in l);

  return { start, tool, launch, snapshot };
}
