import test from 'node:test';
import assert from 'node:assert/strict';
import { useFakeRoot, fixRandom } from './fakes.mjs';
import { makeCard } from '../../page/src/card.js';

const near = (actual, expected, eps, what) =>
  assert.ok(Math.abs(actual - expected) <= eps, `${what}: ${actual} is not within ${eps} of ${expected}`);

function setup(options, random = []) {
  const root = useFakeRoot();
  const restore = fixRandom(random);
  const host = root.document.createElement('div');
  let card;
  try {
    card = makeCard(host, options);
  } finally {
    restore();
  }
  const el = host.children[0];
  return { root, host, card, el };
}

// Runs fn with a global of this process replaced, then puts the real one back.
function withGlobal(target, name, value, fn) {
  const real = target[name];
  target[name] = value;
  try {
    return fn();
  } finally {
    target[name] = real;
  }
}

function place(el) {
  const m = /^translate\((-?\d+\.\d)px,(-?\d+\.\d)px\)$/.exec(el.style.transform);
  assert.ok(m, `transform ${el.style.transform} has one decimal per coordinate`);
  return [Number(m[1]), Number(m[2])];
}

test('no card without a clock or a wordmark to show', () => {
  for (const options of [undefined, {}, { clock: false, logo: false }, { clock: 1, logo: 'yes', logoSrc: 'x' },
    { logo: true }, { logo: true, logoSrc: '' }]) {
    const { card, host } = setup(options);
    assert.equal(card, null, JSON.stringify(options));
    assert.equal(host.children.length, 0, 'nothing added to the page');
  }
});

test('the card holds the clock then the wordmark, with their styles', () => {
  const { card, host, el } = setup({ clock: true, logo: true, logoSrc: 'data:image/png;base64,AAAA' });
  assert.ok(card && typeof card.update === 'function');
  assert.equal(host.children.length, 1);
  assert.equal(el.tagName, 'DIV');
  assert.equal(el.className, 'night-card');
  assert.equal(el.attributes['aria-hidden'], 'true');
  assert.equal(el.style.cssText, 'position:absolute;left:0;top:0;display:flex;flex-direction:column;' +
    'align-items:center;gap:0.35em;pointer-events:none;will-change:transform;' +
    'font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif;');
  const [clock, logo] = el.children;
  assert.equal(clock.tagName, 'DIV');
  assert.equal(clock.style.cssText, 'color:rgba(255,255,255,0.62);font-weight:500;' +
    'font-variant-numeric:tabular-nums;letter-spacing:0.01em;line-height:1;');
  assert.equal(logo.tagName, 'IMG');
  assert.equal(logo.alt, '');
  assert.equal(logo.src, 'data:image/png;base64,AAAA');
  assert.equal(logo.style.cssText, 'display:block;opacity:0.5;height:auto;');

  const onlyLogo = setup({ logo: true, logoSrc: 'a.png', font: 'Georgia,serif' });
  assert.equal(onlyLogo.el.children.length, 1);
  assert.equal(onlyLogo.el.children[0].tagName, 'IMG');
  assert.ok(onlyLogo.el.style.cssText.endsWith('font-family:Georgia,serif;'));
  const onlyClock = setup({ clock: true, logo: true });
  assert.equal(onlyClock.el.children.length, 1, 'no wordmark without an image address');
  assert.equal(onlyClock.el.children[0].tagName, 'DIV');
});

test('sizes follow the screen height, never below that of a 320-high screen', () => {
  const cases = [
    [1080, '48px', '150px', 20, 12],
    [2160, '96px', '300px', 40, 24],
    [200, '14px', '44px', 320 / 1080 * 20, 320 / 1080 * 12],
    [319, '14px', '44px', 320 / 1080 * 20, 320 / 1080 * 12],
  ];
  for (const [vh, font, width, margin, speed] of cases) {
    // dx, dy = +1, +1; the first place at the margin (r1 = r2 = 0).
    const { card, el } = setup({ clock: true, logo: true, logoSrc: 'w.png' }, [0.1, 0.1, 0, 0]);
    el.offsetWidth = 10;
    el.offsetHeight = 10;
    card.update(0, 4000, vh);
    assert.equal(el.children[0].style.fontSize, font, `font at ${vh}`);
    assert.equal(el.children[1].style.width, width, `wordmark at ${vh}`);
    const [x0, y0] = place(el);
    near(x0, margin, 0.05, `margin at ${vh}`);
    near(y0, margin, 0.05, `margin at ${vh}`);
    card.update(0.5, 4000, vh);
    card.update(0.5, 4000, vh);
    const [x1] = place(el);
    near(x1 - x0, speed, 0.11, `speed at ${vh}`);
  }
});

test('the first update places the card at random within its room and does not move it', () => {
  const { card, el } = setup({ clock: true }, [0.7, 0.2, 0.5, 0.25]);
  el.offsetWidth = 200;
  el.offsetHeight = 100;
  card.update(0, 1920, 1080);
  const [x, y] = place(el);
  const maxX = 1920 - 200 - 20;
  const maxY = 0.58 * 1080 - 100;
  near(x, 20 + 0.5 * (maxX - 20), 0.05, 'x');
  near(y, 20 + 0.25 * (maxY - 20), 0.05, 'y');
  // dx = -1 (0.7), dy = +1 (0.2): one second later it has moved 12 left and 12 down.
  card.update(0.5, 1920, 1080);
  card.update(0.5, 1920, 1080);
  const [x2, y2] = place(el);
  near(x2, x - 12, 0.1, 'moved left');
  near(y2, y + 12, 0.1, 'moved down');
});

test('the card bounces off its margins and keeps its bottom above 58 % of the height', () => {
  const { card, el } = setup({ clock: true }, [0.1, 0.1, 0.99, 0.99]);
  el.offsetWidth = 300;
  el.offsetHeight = 120;
  const vw = 1280;
  const vh = 720;
  const unit = 720 / 1080;
  const margin = 20 * unit;
  let turnsX = 0;
  let turnsY = 0;
  let last = null;
  let prevDir = null;
  card.update(0, vw, vh);
  for (let i = 0; i < 600; i++) {
    card.update(0.5, vw, vh);
    const [x, y] = place(el);
    assert.ok(x >= margin - 0.05 && x + 300 <= vw - margin + 0.05, `x ${x}`);
    assert.ok(y >= margin - 0.05 && y + 120 <= 0.58 * vh + 0.05, `bottom ${y + 120}`);
    if (last) {
      const dir = [Math.sign(x - last[0]), Math.sign(y - last[1])];
      if (prevDir && dir[0] !== prevDir[0] && dir[0] !== 0) turnsX++;
      if (prevDir && dir[1] !== prevDir[1] && dir[1] !== 0) turnsY++;
      prevDir = dir;
    }
    last = [x, y];
  }
  assert.ok(turnsX >= 1 && turnsY >= 3, `bounced ${turnsX} and ${turnsY} times`);
});

test('a card larger than its room stays pinned at the margin', () => {
  const { card, el } = setup({ clock: true }, [0.1, 0.9, 0.3, 0.3]);
  el.offsetWidth = 2000;
  el.offsetHeight = 900;
  for (let i = 0; i < 5; i++) {
    card.update(i === 0 ? 0 : 0.5, 1920, 1080);
    assert.deepEqual(place(el), [20, 20]);
  }
});

test('the time text follows the hour format and is written only when it changes', () => {
  const twelve = setup({ clock: true, hour12: true });
  twelve.card.update(0, 1920, 1080);
  const clock12 = twelve.el.children[0];
  assert.match(clock12.textContent, /\d{1,2}:\d{2}/);
  assert.match(clock12.textContent, /AM|PM|am|pm|a\.m\.|p\.m\./i);
  for (let i = 0; i < 5; i++) twelve.card.update(0.04, 1920, 1080);
  assert.ok(clock12.textWrites <= 2, `written ${clock12.textWrites} times in six updates`);

  const day = setup({ clock: true, hour12: false });
  day.card.update(0, 1920, 1080);
  assert.match(day.el.children[0].textContent, /^\d{2}:\d{2}$/);
  const now = new Date();
  assert.ok(day.el.children[0].textContent.startsWith(String(now.getHours()).padStart(2, '0')) ||
    now.getMinutes() === 59, 'the hour of the 24-hour clock');
  // Midnight reads 00, not 24.
  const midnight = setup({ clock: true, hour12: false });
  const RealDate = Date;
  withGlobal(globalThis, 'Date', class extends RealDate {
    constructor(...a) { super(...(a.length ? a : [2020, 0, 1, 0, 5])); }
  }, () => midnight.card.update(0, 1920, 1080));
  assert.equal(midnight.el.children[0].textContent, '00:05');
});

test('a failing time format falls back to hours and minutes', () => {
  const RealFormat = Intl.DateTimeFormat;
  const cases = [
    ['no formatter', function () { throw new RangeError('no locale'); }],
    ['a formatter that fails', function () { return { format() { throw new RangeError('no locale'); } }; }],
  ];
  for (const [what, fake] of cases) {
    const { card, el } = withGlobal(Intl, 'DateTimeFormat', fake, () => setup({ clock: true }));
    withGlobal(Intl, 'DateTimeFormat', fake, () => card.update(0, 1920, 1080));
    const now = new Date();
    const want = now.getHours() + ':' + String(now.getMinutes()).padStart(2, '0');
    assert.ok(el.children[0].textContent === want || now.getSeconds() === 0, `${what}: ${el.children[0].textContent}`);
    assert.match(el.children[0].textContent, /^\d{1,2}:\d{2}$/, what);
  }
  assert.equal(Intl.DateTimeFormat, RealFormat);
});

test('one time formatter serves the card for its whole life', () => {
  const RealFormat = Intl.DateTimeFormat;
  const made = [];
  let formats = 0;
  const counting = function (...args) {
    const f = new RealFormat(...args);
    made.push(args);
    return { format: (d) => { formats++; return f.format(d); } };
  };
  withGlobal(Intl, 'DateTimeFormat', counting, () => {
    const { card, el } = setup({ clock: true, hour12: false });
    for (let i = 0; i < 30; i++) card.update(i === 0 ? 0 : 1 / 30, 1920, 1080);
    assert.match(el.children[0].textContent, /^\d{2}:\d{2}$/);
  });
  assert.equal(made.length, 1, 'made once');
  assert.deepEqual(made[0][1], { hour: 'numeric', minute: '2-digit', hourCycle: 'h23' });
  assert.equal(formats, 30, 'used on every update');
});
