// Starts the night once: the host's globals or the address's query choose the options.
(function () {
  'use strict';
  var WORDMARK = '@WORDMARK@';
  var query = new URLSearchParams(window.location.search);
  var preview = query.get('preview') === '1' || window.orvessaPreview === true;
  window.orvessaNightSkyOnly = query.get('sky') === '1';
  if (window.orvessaRamp) OrvessaNight.setRamp(window.orvessaRamp);

  // A "t" that is no finite number falls back to the time of day.
  var t = query.get('t');
  var start = t === null ? undefined : Number(t);
  if (start !== undefined && !Number.isFinite(start)) start = undefined;
  OrvessaNight.start(document.getElementById('night'), {
    clock: !preview && query.get('clock') === '1',
    logo: !preview && query.get('logo') === '1',
    logoSrc: WORDMARK,
    start: start,
    renderer: query.get('renderer') || undefined,
  });

  var channel = window.ipc || (window.chrome && window.chrome.webview);
  if (!channel || preview) return;

  // The web view takes the user's input, so the page asks the host to close: on a key, a click,
  // a wheel, a touch, or a real mouse move, but not on the jitter of a mouse on a desk.
  function leave() {
    channel.postMessage('exit');
  }
  var origin = null;
  window.addEventListener('mousemove', function (e) {
    if (origin === null) {
      origin = [e.screenX, e.screenY]; // never moved, so slow creeping adds up
      return;
    }
    if (Math.abs(e.screenX - origin[0]) + Math.abs(e.screenY - origin[1]) > 8) leave();
  });
  ['keydown', 'mousedown', 'wheel', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, leave, { passive: true });
  });
})();
