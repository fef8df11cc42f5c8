// The page's bootstrap, built with a stand-in wordmark and run in a fake window.
import vm from 'node:vm';
import { bootstrapSource } from '../../page/build.mjs';

// A stand-in for the wordmark's image: the bootstrap carries whatever PNG it is built with.
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff, 0x00]);
export const WORDMARK = 'data:image/png;base64,' + PNG.toString('base64');
const BOOTSTRAP = await bootstrapSource(PNG);

// Runs the bootstrap against a window whose OrvessaNight only records what it is asked.
export function boot({ search = '', globals = {}, channel = 'ipc' } = {}) {
  const calls = [];
  const posted = [];
  const listeners = {};
  const night = { id: 'night' };
  const host = { postMessage: (m) => posted.push(m) };
  const win = {
    location: { search },
    URLSearchParams,
    Number,
    document: { getElementById: (id) => (id === 'night' ? night : null) },
    OrvessaNight: {
      setRamp: (ramp) => calls.push(['setRamp', ramp]),
      start: (canvas, options) => calls.push(['start', canvas, options]),
    },
    addEventListener(type, fn, opts) {
      (listeners[type] ||= []).push({ fn, opts });
    },
    ...globals,
  };
  if (channel === 'ipc') win.ipc = host;
  if (channel === 'webview') win.chrome = { webview: host };
  win.window = win;
  vm.runInNewContext(BOOTSTRAP, win);
  const fire = (type, event = {}) => (listeners[type] || []).forEach((l) => l.fn(event));
  const started = calls.find((c) => c[0] === 'start');
  return { win, calls, posted, listeners, fire, night, options: started && started[2], started };
}

