// The shipped canvas painter against the reference painter (its slower former self, kept whole in
// reference-painter.mjs): every pixel within one code per channel, at moments that show each part.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { bundle } from '../../page/build.mjs';
import { launchChromium, openNight, decodePng } from './helpers.mjs';

let browser;
let reference;
let strips;

before(async () => {
  reference = await bundle(fileURLToPath(new URL('./reference-painter.mjs', import.meta.url)));
  strips = await bundle(fileURLToPath(new URL('./strips.mjs', import.meta.url)));
  browser = await launchChromium({ viewport: { width: 1920, height: 1080 } });
});

after(async () => {
  await browser?.close();
});

// The largest difference of any channel, how many channel values differ, and where the worst is.
function compare(a, b, width) {
  let max = 0;
  let worst = -1;
  let differ = 0;
  for (let i = 0; i < a.length; i++) {
    if ((i & 3) === 3) continue; // alpha: opaque in both
    const d = Math.abs(a[i] - b[i]);
    if (d) differ++;
    if (d > max) {
      max = d;
      worst = i >> 2;
    }
  }
  return { max, differ, at: worst < 0 ? null : [worst % width, Math.floor(worst / width)] };
}

// How many pixels carry any light: the frames compared are not empty.
function lit(rgba) {
  let n = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] + rgba[i + 1] + rgba[i + 2] > 0) n++;
  return n;
}

const MOMENTS = [
  ['the moon low, its path on the water', '?renderer=2d&t=0'],
  ['the moon high', '?renderer=2d&t=3600'],
  ['a shooting star mid-crossing', '?renderer=2d&t=36.2'],
  ['the moon setting on the right', '?renderer=2d&t=7150'],
  ['the card on', '?renderer=2d&t=5400&clock=1&logo=1'],
];

test('the page as shown: within one code of the reference painter at 1920 x 1080', async () => {
  for (const [what, query] of MOMENTS) {
    const page = await openNight(browser.context, query);
    if (query.includes('logo=1')) {
      await page.waitForFunction(() => document.querySelector('.night-card img')?.complete, null, { polling: 20 });
    }
    const shown = decodePng(await page.screenshot());
    // The same canvas repainted by the reference painter at the same moment; the card stays put.
    await page.addScriptTag({ content: reference });
    const t = Number(new URLSearchParams(query).get('t'));
    await page.evaluate((t) => {
      const c = document.getElementById('night');
      window.referencePaint(c.getContext('2d', { alpha: false }), c.width, c.height, t, {});
    }, t);
    const expected = decodePng(await page.screenshot());
    assert.deepEqual(page.errors, [], what);
    const r = compare(shown.rgba, expected.rgba, shown.width);
    assert.ok(lit(shown.rgba) > 100000, `${what}: the frame carries light`);
    assert.ok(r.max <= 1, `${what}: a difference of ${r.max} at ${r.at} (${r.differ} channel values differ)`);
    await page.close();
  }
});

test('other screens, drawn side by side in one page: within one code of the reference painter', async () => {
  const page = await openNight(browser.context, '?renderer=2d&t=0');
  await page.addScriptTag({ content: reference });
  const cases = [[3840, 2160, 1800], [3840, 2160, 36.2], [2560, 1080, 4000], [1366, 768, 7000], [1080, 1920, 100]];
  for (const [pw, ph, t] of cases) {
    const r = await page.evaluate(({ pw, ph, t }) => {
      const draw = (paint) => {
        const c = document.createElement('canvas');
        c.width = pw;
        c.height = ph;
        const ctx = c.getContext('2d', { alpha: false });
        paint(ctx, pw, ph, t, {});
        return ctx.getImageData(0, 0, pw, ph).data;
      };
      const a = draw(window.OrvessaNight.paint);
      const b = draw(window.referencePaint);
      let max = 0;
      let differ = 0;
      let lit = 0;
      for (let i = 0; i < a.length; i += 4) {
        let any = 0;
        for (let c = 0; c < 3; c++) {
          const d = Math.abs(a[i + c] - b[i + c]);
          if (d) differ++;
          if (d > max) max = d;
          any += b[i + c];
        }
        if (any) lit++;
      }
      return { max, differ, lit };
    }, { pw, ph, t });
    const what = `${pw} x ${ph} at t = ${t}`;
    assert.ok(r.lit > pw * ph * 0.05, `${what}: the frame carries light (${r.lit} pixels)`);
    assert.ok(r.max <= 1, `${what}: a difference of ${r.max} (${r.differ} channel values differ)`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The page works in double precision where the canvas works in single: a value on a rounding edge
// may come out one code apart, nothing more.
test('the aurora\'s strips as the page works them out are the canvas\'s own gradient fills', async () => {
  const page = await openNight(browser.context, '?renderer=2d&t=0');
  await page.addScriptTag({ content: strips });
  for (const [w, t] of [[1920, 0], [1920, 2400], [1920, 36.2], [2560, 4000], [607.5, 100], [1920, 86000.25]]) {
    const r = await page.evaluate(({ w, t }) => {
      const a = window.pageStrips(w, t);
      const b = window.canvasStrips(w, t);
      let differ = 0;
      let lit = 0;
      let max = 0;
      for (let i = 0; i < a.length; i++) {
        if ((i & 3) === 3) continue;
        if (b[i]) lit++;
        if (a[i] !== b[i]) differ++;
        max = Math.max(max, Math.abs(a[i] - b[i]));
      }
      return { differ, lit, max };
    }, { w, t });
    assert.ok(r.lit > 10000, `w ${w}, t ${t}: ${r.lit} lit channel values`);
    assert.ok(r.max <= 1 && r.differ <= r.lit / 2000, `w ${w}, t ${t}: ${r.differ} values differ, by up to ${r.max}`);
    console.log(`w ${w}, t ${t}: ${r.differ} of ${r.lit} lit channel values differ, by up to ${r.max}`);
  }
  await page.close();
});
