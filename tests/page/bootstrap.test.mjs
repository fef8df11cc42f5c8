import test from 'node:test';
import assert from 'node:assert/strict';
import { boot, WORDMARK } from './boot.mjs';

test('the query chooses the options of an ordinary page', () => {
  const cases = [
    ['', { clock: false, logo: false, start: undefined, renderer: undefined }],
    ['?clock=1&logo=1', { clock: true, logo: true, start: undefined, renderer: undefined }],
    ['?clock=true&logo=0', { clock: false, logo: false, start: undefined, renderer: undefined }],
    ['?t=3600', { clock: false, logo: false, start: 3600, renderer: undefined }],
    ['?t=', { clock: false, logo: false, start: 0, renderer: undefined }],
    ['?t=12.5&t=99', { clock: false, logo: false, start: 12.5, renderer: undefined }],
    ['?t=soon', { clock: false, logo: false, start: undefined, renderer: undefined }],
    ['?renderer=2d', { clock: false, logo: false, start: undefined, renderer: '2d' }],
    ['?renderer=', { clock: false, logo: false, start: undefined, renderer: undefined }],
    ['?renderer=webgl2&clock=1', { clock: true, logo: false, start: undefined, renderer: 'webgl2' }],
  ];
  for (const [search, want] of cases) {
    const { options, started, night } = boot({ search, channel: null });
    assert.equal(started[1], night, 'started on the canvas "night"');
    const got = { clock: options.clock, logo: options.logo, start: options.start, renderer: options.renderer };
    assert.deepEqual(got, want, search);
    assert.equal(options.logoSrc, WORDMARK);
    assert.ok(!('fps' in options) && !('hour12' in options) && !('font' in options));
  }
});

test('the sky flag, and the ramp handed over before the runner starts', () => {
  assert.equal(boot({ search: '?sky=1' }).win.orvessaNightSkyOnly, true);
  assert.equal(boot({ search: '?sky=2' }).win.orvessaNightSkyOnly, false);
  assert.equal(boot({}).win.orvessaNightSkyOnly, false);
  const ramp = { r: [], g: [], b: [] };
  const { calls } = boot({ globals: { orvessaRamp: ramp } });
  assert.deepEqual(calls.map((c) => c[0]), ['setRamp', 'start']);
  assert.equal(calls[0][1], ramp);
  assert.deepEqual(boot({ globals: { orvessaRamp: null } }).calls.map((c) => c[0]), ['start']);
});

test('a preview shows no card and never asks to close, however it is asked', () => {
  for (const [search, globals] of [['?preview=1&clock=1&logo=1', {}], ['?clock=1&logo=1', { orvessaPreview: true }]]) {
    const { options, listeners, posted } = boot({ search, globals });
    assert.equal(options.clock, false);
    assert.equal(options.logo, false);
    assert.deepEqual(Object.keys(listeners), [], 'no input listeners');
    assert.deepEqual(posted, []);
  }
  // Only exactly true makes a preview.
  const notPreview = boot({ search: '?clock=1', globals: { orvessaPreview: 'true' } });
  assert.equal(notPreview.options.clock, true);
  assert.ok(notPreview.listeners.keydown);
});

test('the renderer lines go to the host as "log:" messages, through either channel, from a preview too', () => {
  for (const [channel, globals] of [['ipc', {}], ['webview', {}], ['ipc', { orvessaPreview: true }]]) {
    const { options, posted } = boot({ channel, globals });
    options.onRenderer('renderer 2d: refused by the browser');
    options.onRenderer('renderer 2d: too slow at 11.0 frames/s; gpu ANGLE (Intel)');
    assert.deepEqual(posted, ['log:renderer 2d: refused by the browser',
      'log:renderer 2d: too slow at 11.0 frames/s; gpu ANGLE (Intel)'], `${channel} ${JSON.stringify(globals)}`);
  }
  assert.equal(boot({ channel: null }).options.onRenderer, undefined, 'an ordinary browser has no one to tell');
});

test('the first drawn frame is posted as "first-frame" through either channel, from a preview too', () => {
  for (const [channel, globals] of [['ipc', {}], ['webview', {}], ['ipc', { orvessaPreview: true }]]) {
    const { options, posted } = boot({ channel, globals });
    assert.deepEqual(posted, [], 'nothing before the night draws');
    options.onFirstFrame();
    assert.deepEqual(posted, ['first-frame'], `${channel} ${JSON.stringify(globals)}`);
  }
  assert.equal(boot({ channel: null }).options.onFirstFrame, undefined, 'an ordinary browser has no one to tell');
});

test('without a host channel nothing is listened to', () => {
  const { listeners } = boot({ channel: null });
  assert.deepEqual(Object.keys(listeners), []);
});

test('keys, clicks, wheels and touches post "exit" at once, through either channel', () => {
  for (const channel of ['ipc', 'webview']) {
    const { fire, posted, listeners } = boot({ channel });
    for (const type of ['keydown', 'mousedown', 'wheel', 'touchstart']) {
      assert.equal(listeners[type].length, 1);
      assert.equal(listeners[type][0].opts && listeners[type][0].opts.passive, true, `${type} is passive`);
      const before = posted.length;
      fire(type);
      assert.deepEqual(posted.slice(before), ['exit'], `${type} via ${channel}`);
    }
    fire('keydown');
    assert.equal(posted.length, 5, 'every qualifying event posts again');
  }
});

test('the exit-on-input rule prefers window.ipc over the web view channel', () => {
  const posted = [];
  const { fire } = boot({ channel: 'ipc', globals: { chrome: { webview: { postMessage: (m) => posted.push(m) } } } });
  fire('keydown');
  assert.deepEqual(posted, []);
});

test('mouse moves exit only beyond 8 pixels from the first one, which never exits', () => {
  const cases = [
    [[[500, 500], [505, 504]], ['exit'], '5 across and 4 down'],
    [[[500, 500], [504, 504]], [], '4 and 4'],
    [[[500, 500], [492, 500]], [], '8 exactly'],
    [[[500, 500], [491, 500]], ['exit'], '9 to the left'],
    [[[0, 0]], [], 'the first move alone'],
    [[[5000, -4000]], [], 'the first move jumps far'],
    [[[100, 100], [103, 100], [106, 100], [109, 100]], ['exit'], 'slow creeping adds up'],
    [[[100, 100], [104, 100], [100, 100], [96, 104]], [], 'jitter round the origin'],
  ];
  for (const [moves, want, what] of cases) {
    const { fire, posted } = boot();
    for (const [screenX, screenY] of moves) fire('mousemove', { screenX, screenY });
    assert.deepEqual(posted, want, what);
  }
});
