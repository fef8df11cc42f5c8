import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { boot, WORDMARK } from './boot.mjs';

const NAMES = ['preview', 'sky', 'clock', 'logo', 't', 'renderer'];

// Every character as %XX of its UTF-8 bytes: the query still means the same.
const percentAll = (text) => [...Buffer.from(text, 'utf8')].map((b) => '%' + b.toString(16).padStart(2, '0')).join('');

const key = fc.oneof(
  { weight: 6, arbitrary: fc.constantFrom(...NAMES) },
  { weight: 1, arbitrary: fc.constantFrom('Clock', 'T', 'tt', 'sky ', ' logo', 'x', '', 'preview[]') },
  { weight: 1, arbitrary: fc.string({ unit: 'grapheme', maxLength: 6 }) },
);
const value = fc.oneof(
  { weight: 4, arbitrary: fc.constantFrom('1', '0', '', '2d') },
  { weight: 3, arbitrary: fc.constantFrom('webgl2', 'true', ' 1', '1 ', '01', '+1', '1.0', '3600',
    '-7200', '12.5', ' 12.5 ', '1e3', '1e400', '-1e400', '-0', '0x1F', '0b101', 'Infinity', '-Infinity', 'NaN', 'soon', ' ',
    '\u00a0', '\u0661', '1&t=2', '=1', '%', '%zz') },
  { weight: 2, arbitrary: fc.double().map(String) },
  { weight: 1, arbitrary: fc.integer().map(String) },
  { weight: 2, arbitrary: fc.string({ unit: 'grapheme', maxLength: 12 }) },
);
// How a pair is written: percent-encoded, with "+" for blanks, every byte escaped, or a bare name.
const pair = fc.record({ key, value, form: fc.constantFrom('plain', 'plus', 'percent', 'bare') }).map(({ key: k, value: v, form }) => {
  if (form === 'bare') return { key: k, value: '', text: encodeURIComponent(k) };
  if (form === 'percent') return { key: k, value: v, text: percentAll(k) + '=' + percentAll(v) };
  const encode = form === 'plus' ? (s) => encodeURIComponent(s).replace(/%20/g, '+') : encodeURIComponent;
  return { key: k, value: v, text: encode(k) + '=' + encode(v) };
});

// A query written from known pairs: the first pair of each name is the value that counts.
const builtQuery = fc.tuple(fc.array(pair, { maxLength: 10 }), fc.constantFrom('&', '&&'), fc.boolean())
  .map(([pairs, sep, trailing]) => {
    const text = pairs.map((p) => p.text).join(sep) + (trailing && pairs.length ? '&' : '');
    const first = (name) => {
      const found = pairs.find((p) => p.key === name);
      return found ? found.value : null;
    };
    return { search: text ? '?' + text : '', first };
  });
// Any text at all after the "?", of any UTF-16 units (lone surrogates too): the browser's own
// query parser says what it means.
const codeUnit = fc.nat(0xffff).map((c) => String.fromCharCode(c));
const rawQuery = fc.oneof(fc.string({ unit: codeUnit }), fc.string({ unit: 'grapheme-ascii' }))
  .map((text) => ({ search: '?' + text, first: (name) => new URLSearchParams(text).get(name) }));
const query = fc.oneof({ weight: 3, arbitrary: builtQuery }, { weight: 1, arbitrary: rawQuery });

const globalValue = fc.oneof(fc.constant(undefined), fc.constant(true), fc.anything());
const rampValue = fc.oneof(fc.constant(undefined), fc.anything(), fc.constant({ r: [], g: [], b: [] }));
const channel = fc.constantFrom(null, 'ipc', 'webview');

test('the bootstrap takes its options from any query string and the host globals', () => {
  holds(fc.property(query, globalValue, rampValue, channel, (q, orvessaPreview, orvessaRamp, via) => {
    const globals = {};
    if (orvessaPreview !== undefined) globals.orvessaPreview = orvessaPreview;
    if (orvessaRamp !== undefined) globals.orvessaRamp = orvessaRamp;
    const { win, calls, options, listeners, night } = boot({ search: q.search, globals, channel: via });

    const preview = q.first('preview') === '1' || orvessaPreview === true;
    assert.equal(win.orvessaNightSkyOnly, q.first('sky') === '1', 'sky only');
    assert.deepEqual(calls.map((c) => c[0]), orvessaRamp ? ['setRamp', 'start'] : ['start'],
      'the ramp, when set, is handed over once and before the night starts');
    if (orvessaRamp) assert.equal(calls[0][1], orvessaRamp);
    assert.equal(calls.at(-1)[1], night, 'started on the canvas "night"');

    assert.deepEqual(Object.keys(options).sort(), ['clock', 'logo', 'logoSrc', 'onFirstFrame', 'onRenderer', 'renderer', 'start']);
    // The renderer's lines and the first frame reach the host through the channel, from a preview too.
    assert.equal(typeof options.onRenderer, via === null ? 'undefined' : 'function', 'a renderer report only with a channel');
    assert.equal(typeof options.onFirstFrame, via === null ? 'undefined' : 'function', 'a first frame report only with a channel');
    assert.equal(options.clock, !preview && q.first('clock') === '1', 'clock');
    assert.equal(options.logo, !preview && q.first('logo') === '1', 'logo');
    assert.equal(options.logoSrc, WORDMARK);
    const renderer = q.first('renderer');
    assert.equal(options.renderer, renderer ? renderer : undefined, 'renderer');
    // "t" is converted as a whole, an empty one giving 0; one that makes no finite number would
    // stop the night's clock (every place turns NaN), so it counts as absent: the time of day.
    const t = q.first('t');
    const wanted = t === null || !Number.isFinite(Number(t)) ? undefined : Number(t);
    assert.ok(Object.is(options.start, wanted), `start ${options.start} for t = ${JSON.stringify(t)}, not ${wanted}`);

    const listening = via !== null && !preview;
    assert.deepEqual(Object.keys(listeners).sort(), listening ? ['keydown', 'mousedown', 'mousemove', 'touchstart', 'wheel'] : []);
  }), { runs: 300 });
});

// Mouse moves near their first place, far jumps, and the events that always exit.
const event = fc.oneof(
  { weight: 6, arbitrary: fc.record({ type: fc.constant('mousemove'), dx: fc.integer({ min: -12, max: 12 }), dy: fc.integer({ min: -12, max: 12 }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constant('mousemove'), dx: fc.integer({ min: -5000, max: 5000 }), dy: fc.integer({ min: -5000, max: 5000 }) }) },
  { weight: 1, arbitrary: fc.record({ type: fc.constantFrom('keydown', 'mousedown', 'wheel', 'touchstart') }) },
);

test('input posts "exit" exactly for the events the rule names, from any sequence', () => {
  const origin = fc.record({ x: fc.integer({ min: -4000, max: 8000 }), y: fc.integer({ min: -4000, max: 8000 }) });
  holds(fc.property(origin, fc.array(event, { maxLength: 30 }), fc.constantFrom('ipc', 'webview'), fc.boolean(),
    (at, events, via, preview) => {
      const { fire, posted } = boot({ channel: via, globals: preview ? { orvessaPreview: true } : {} });
      let first = null;
      let want = 0;
      events.forEach((e, i) => {
        if (e.type !== 'mousemove') {
          fire(e.type, {});
          want++;
        } else {
          const screenX = at.x + e.dx;
          const screenY = at.y + e.dy;
          fire('mousemove', { screenX, screenY });
          // The first move only marks the place that every later one is measured from.
          if (first === null) first = [screenX, screenY];
          else if (Math.abs(screenX - first[0]) + Math.abs(screenY - first[1]) > 8) want++;
        }
        assert.equal(posted.length, preview ? 0 : want, `after event ${i}`);
      });
      assert.ok(posted.every((m) => m === 'exit'));
    }), { runs: 300 });
});
