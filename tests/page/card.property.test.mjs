import test from 'node:test';
import assert from 'node:assert/strict';
import { fc, holds } from './property.mjs';
import { useFakeRoot, fixRandom } from './fakes.mjs';
import { makeCard } from '../../page/src/card.js';

// The transform carries one decimal: a place may be off its exact value by half of that.
const HALF_DECIMAL = 0.05 + 1e-9;

function place(el) {
  const m = /^translate\((\d+\.\d)px,(\d+\.\d)px\)$/.exec(el.style.transform);
  if (!m) assert.fail(`transform ${el.style.transform}`);
  return [Number(m[1]), Number(m[2])];
}

// Screens from 1 by 1 up; the card's laid-out size as a share of the room it has, from nothing
// to more than fits.
const side = fc.oneof(fc.integer({ min: 1, max: 400 }), fc.integer({ min: 1, max: 10000 }));
const screen = fc.record({ vw: side, vh: side });
const cardSize = fc.record({ w: fc.double({ min: 0, max: 1.3, noNaN: true }), h: fc.double({ min: 0, max: 1.3, noNaN: true }) });
// Updates as the runner makes them (dt from 0 to half a second), now and then on a new screen
// size or with a new card size, and runs of many updates so the card reaches its edges.
const step = fc.record({
  dt: fc.oneof(fc.constant(0.5), fc.double({ min: 0, max: 0.5, noNaN: true })),
  repeat: fc.oneof({ weight: 3, arbitrary: fc.constant(1) }, { weight: 1, arbitrary: fc.integer({ min: 2, max: 3000 }) }),
  screen: fc.option(screen, { freq: 4 }),
  card: fc.option(cardSize, { freq: 4 }),
});

test('the card stays inside the screen at any size, or is pinned at the margin where it cannot fit', () => {
  const draws = fc.array(fc.double({ min: 0, max: 1, maxExcluded: true, noNaN: true }), { minLength: 4, maxLength: 4 });
  holds(fc.property(draws, screen, cardSize, fc.array(step, { maxLength: 12 }), (random, first, size, steps) => {
    const root = useFakeRoot();
    const host = root.document.createElement('div');
    const restore = fixRandom(random);
    try {
      // The wordmark alone: the clock's text plays no part in where the card goes.
      const card = makeCard(host, { logo: true, logoSrc: 'w.png' });
      const el = host.children[0];
      let { vw, vh } = first;
      let share = size;
      let last = null;

      const update = (dt, resized) => {
        const unit = Math.max(vh, 320) / 1080;
        const margin = 20 * unit;
        // The laid-out size in whole pixels, as a share of the room the rule leaves it.
        el.offsetWidth = Math.round(share.w * Math.max(0, vw - 2 * margin));
        el.offsetHeight = Math.round(share.h * Math.max(0, 0.58 * vh - margin));
        const [cw, ch] = [el.offsetWidth, el.offsetHeight];
        card.update(dt, vw, vh);
        const [x, y] = place(el);
        const what = `card ${cw} x ${ch} on ${vw} x ${vh} at (${x}, ${y})`;

        if (cw <= vw - 2 * margin) {
          assert.ok(x >= margin - HALF_DECIMAL && x + cw <= vw - margin + HALF_DECIMAL, `${what}: out of [margin, vw - margin]`);
        } else {
          assert.ok(Math.abs(x - margin) <= HALF_DECIMAL, `${what}: too wide, not pinned at the margin ${margin}`);
        }
        if (ch <= 0.58 * vh - margin) {
          assert.ok(y >= margin - HALF_DECIMAL && y + ch <= 0.58 * vh + HALF_DECIMAL, `${what}: out of [margin, 0.58 vh]`);
        } else {
          assert.ok(Math.abs(y - margin) <= HALF_DECIMAL, `${what}: too tall, not pinned at the margin ${margin}`);
        }

        if (last === null) {
          // The first place is drawn at random within the room, and the card does not move yet.
          const maxX = Math.max(margin, vw - cw - margin);
          const maxY = Math.max(margin, 0.58 * vh - ch);
          assert.ok(Math.abs(x - (margin + random[2] * (maxX - margin))) <= HALF_DECIMAL, `${what}: first x`);
          assert.ok(Math.abs(y - (margin + random[3] * (maxY - margin))) <= HALF_DECIMAL, `${what}: first y`);
        } else if (!resized) {
          // On the same screen it moves at 12 units a second along each axis, at most.
          const most = 12 * unit * dt + 2 * HALF_DECIMAL;
          assert.ok(Math.abs(x - last[0]) <= most && Math.abs(y - last[1]) <= most, `${what}: jumped from (${last})`);
        }
        last = [x, y];
      };

      update(0, true);
      for (const s of steps) {
        const resized = s.screen !== null || s.card !== null;
        if (s.screen) ({ vw, vh } = s.screen);
        if (s.card) share = s.card;
        update(s.dt, resized);
        for (let i = 1; i < s.repeat; i++) update(s.dt, false);
      }
    } finally {
      restore();
    }
  }), { runs: 150 });
});
