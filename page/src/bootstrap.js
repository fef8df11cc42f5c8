// Starts the night once: the host's globals or the address's query choose the options.
import WORDMARK from './wordmark.png';

const win = window;

function boot() {
  const query = new win.URLSearchParams(win.location.search);
  const preview = query.get('preview') === '1' || win.orvessaPreview === true;
  win.orvessaNightSkyOnly = query.get('sky') === '1';
  if (win.orvessaRamp) win.OrvessaNight.setRamp(win.orvessaRamp);

  // A "t" that is no finite number falls back to the time of day.
  const t = query.get('t');
  let start = t === null ? undefined : Number(t);
  if (start !== undefined && !Number.isFinite(start)) start = undefined;
  const channel = win.ipc || (win.chrome && win.chrome.webview);
  win.OrvessaNight.start(win.document.getElementById('night'), {
    clock: !preview && query.get('clock') === '1',
    logo: !preview && query.get('logo') === '1',
    logoSrc: WORDMARK,
    start: start,
    renderer: query.get('renderer') || undefined,
    // The renderer's line goes to the host's debug log, from the preview too; the host writes it
    // only while its log is on.
    onRenderer: channel ? function (line) { channel.postMessage('log:' + line); } : undefined,
    // The host learns that the page draws (a view that never gets this far stays black).
    onFirstFrame: channel ? function () { channel.postMessage('first-frame'); } : undefined,
  });

  if (!channel || preview) return;

  // The web view takes the user's input, so the page asks the host to close: on a key, a click,
  // a wheel, a touch, or a real mouse move, but not on the jitter of a mouse on a desk.
  function leave() {
    channel.postMessage('exit');
  }
  let origin = null;
  win.addEventListener('mousemove', function (e) {
    if (origin === null) {
      origin = [e.screenX, e.screenY]; // never moved, so slow creeping adds up
      return;
    }
    if (Math.abs(e.screenX - origin[0]) + Math.abs(e.screenY - origin[1]) > 8) leave();
  });
  ['keydown', 'mousedown', 'wheel', 'touchstart'].forEach(function (type) {
    win.addEventListener(type, leave, { passive: true });
  });
}

boot();
