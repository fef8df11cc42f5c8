// The painter in motion: two seconds of consecutive frames of the shipped page's painter, each read
// back and set against the whole picture of every frame, drawn slice by slice at that one moment
// (a star or a ridge cut by a slice's edge takes a few codes more or less in its edge pixels than
// drawn whole, which the painter-slices test bounds). A slice redrawn at its turn shows that
// picture's slice, so from one frame to the next a pixel changes by what the picture changed since
// its slice's last turn and nothing more: at the slice edges as inside the slices, so no edge moves
// unlike the slices it joins. A fixture that leaves one slice a step behind (it misses every other
// turn) must fail.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, openNight } from './helpers.mjs';
import { SLICES, BRIGHT } from '../../page/src/painter.js';
import { STARS, starX, starY } from '../../page/src/model.js';

let browser;
let page;

// Runs in the page. `frames` + 1 consecutive frames at `rate` frames a second from t0. `behind`:
// the slice that the fixture makes miss every other turn (its pixels, on the canvas and in the
// painter's layer, put back as they were before the turn).
const MEASURE = `window.motion = ({ pw, ph, t0, frames, rate, slices, behind }) => {
  const paint = window.OrvessaNight.paint;
  const make = () => {
    const c = document.createElement('canvas');
    c.width = pw;
    c.height = ph;
    return c.getContext('2d', { alpha: false });
  };
  const shown = make();
  const scene = {};
  // The whole picture at one moment: the painter on canvases taken in turn draws its first frame
  // there whole, then every slice anew at that moment (but for frame 0, which is drawn whole).
  const wholes = [make(), make()];
  const wholeScene = {};
  const picture = (ctx, t, sliced) => {
    for (let i = 0; i <= (sliced ? slices : 0); i++) paint(ctx, pw, ph, t, wholeScene);
  };
  const k = ph / 1080;
  const w = pw / k;
  const step = w / 191;
  const column = (tile) => Math.min(pw, Math.max(0, Math.round(k * (tile * 8 * step - step / 2))));
  const keep = slices + 1;
  const whole = []; // the whole pictures of the latest frames, by frame number modulo keep
  const owner = new Int32Array(pw); // the frame whose whole picture each column should show
  const atEdge = new Uint8Array(pw);
  const fastUntil = new Int32Array(pw * ph).fill(-1); // the fast parts lately drawn are not judged
  let previous = null;
  let previousOwner = null;
  let turns = 0;
  const r = { devEdge: 0, devInside: 0, devAt: null, jumpEdge: 0, jumpInside: 0, wholeJump: 0, wholeAt: null, judged: 0,
    edges: 0 };
  for (let n = 0; n <= frames; n++) {
    const t = t0 + n / rate;
    // The slice due at this frame, by the round: frame 0 is whole, frame m draws slice (m - 1) mod slices.
    const due = n === 0 ? -1 : (n - 1) % slices;
    let missed = null;
    if (due === behind && turns++ % 2 === 1) {
      const x0 = column(scene.layer.bounds[due]);
      const x1 = column(scene.layer.bounds[due + 1]);
      missed = [x0, shown.getImageData(x0, 0, x1 - x0, ph), scene.layer.ctx.getImageData(x0, 0, x1 - x0, ph)];
    }
    paint(shown, pw, ph, t, scene);
    if (missed) {
      shown.putImageData(missed[1], missed[0], 0);
      scene.layer.ctx.putImageData(missed[2], missed[0], 0);
    }
    picture(wholes[n & 1], t, n > 0);
    const P = shown.getImageData(0, 0, pw, ph).data;
    const F = wholes[n & 1].getImageData(0, 0, pw, ph).data;
    whole[n % keep] = F;
    const bounds = scene.layer.bounds;
    if (due < 0) owner.fill(0);
    else owner.fill(n, column(bounds[due]), column(bounds[due + 1]));
    atEdge.fill(0);
    for (let s = 1; s < slices; s++) {
      const x = column(bounds[s]);
      for (let dx = -2; dx < 2; dx++) if (x + dx >= 0 && x + dx < pw) atEdge[x + dx] = 1;
    }
    // The fast parts' rectangles of this frame stay out of judging while any frame judged against may show them.
    const d = scene.layer.damage;
    for (let i = 0; i < 4 * scene.layer.damaged; i += 4) {
      for (let y = Math.max(0, d[i + 1] - 1); y < Math.min(ph, d[i + 1] + d[i + 3] + 1); y++) {
        for (let x = Math.max(0, d[i] - 1); x < Math.min(pw, d[i] + d[i + 2] + 1); x++) fastUntil[y * pw + x] = n + keep;
      }
    }
    if (previous) {
      for (let y = 0; y < ph; y++) {
        for (let x = 0; x < pw; x++) {
          const p = y * pw + x;
          if (fastUntil[p] >= n) continue;
          const o = 4 * p;
          const E = whole[owner[x] % keep];
          const E0 = whole[previousOwner[x] % keep];
          const F0 = whole[(n - 1) % keep];
          for (let c = 0; c < 3; c++) {
            const jump = Math.abs(P[o + c] - previous[o + c]);
            const dev = Math.abs(P[o + c] - previous[o + c] - (E[o + c] - E0[o + c]));
            if (Math.abs(F[o + c] - F0[o + c]) > r.wholeJump) {
              r.wholeJump = Math.abs(F[o + c] - F0[o + c]);
              r.wholeAt = [n, x, y];
            }
            if (atEdge[x]) {
              r.jumpEdge = Math.max(r.jumpEdge, jump);
              if (dev > r.devEdge) {
                r.devEdge = dev;
                r.devAt = [n, x, y];
              }
            } else {
              r.jumpInside = Math.max(r.jumpInside, jump);
              r.devInside = Math.max(r.devInside, dev);
            }
          }
          r.judged++;
          if (atEdge[x]) r.edges++;
        }
      }
    }
    previous = P;
    previousOwner = Int32Array.from(owner);
  }
  return r;
};`;

// Runs in the page. The brightest pixel round each of `places` (one per frame, reference pixels)
// in the painter's frames at `rate` from t0 and in the whole picture of each frame.
const PEAKS = `window.peaks = ({ pw, ph, t0, rate, places }) => {
  const paint = window.OrvessaNight.paint;
  const make = () => {
    const c = document.createElement('canvas');
    c.width = pw;
    c.height = ph;
    return c.getContext('2d', { alpha: false });
  };
  const shown = make();
  const scene = {};
  const k = ph / 1080;
  const peak = (ctx, [x, y]) => {
    const d = ctx.getImageData(Math.round(k * x) - 4, Math.round(k * y) - 4, 9, 9).data;
    let p = 0;
    for (let i = 0; i < d.length; i += 4) p = Math.max(p, d[i] + d[i + 1] + d[i + 2]);
    return p;
  };
  const out = [];
  places.forEach((place, n) => {
    const t = t0 + n / rate;
    paint(shown, pw, ph, t, scene);
    const whole = make();
    paint(whole, pw, ph, t, {});
    out.push([peak(shown, place), peak(whole, place)]);
  });
  return out;
};`;

before(async () => {
  browser = await launchChromium({ viewport: { width: 640, height: 360 } });
  page = await openNight(browser.context, '?renderer=2d&t=0');
  await page.addScriptTag({ content: MEASURE });
  await page.addScriptTag({ content: PEAKS });
});

after(async () => {
  await browser?.close();
});

const CASES = [
  ['the moon low, its path on the water, fireflies', 1920, 1080, 1000],
  ['the moon high', 1920, 1080, 3600],
  ['the moon setting on the right, 2560 x 1080', 2560, 1080, 7100],
];

test('over two seconds of frames each slice changes as the whole picture does, at its edges as inside', async () => {
  for (const [what, pw, ph, t0] of CASES) {
    const r = await page.evaluate((a) => window.motion(a), { pw, ph, t0, frames: 60, rate: 30, slices: SLICES });
    console.log(`${what}: ${JSON.stringify(r)}`);
    assert.ok(r.judged > 0.8 * 60 * pw * ph && r.edges > 60 * 4 * (SLICES - 1) * ph * 0.8, `${what}: judged ${r.judged}`);
    assert.ok(r.wholeJump > 0 && r.jumpInside > 0, `${what}: the night moves`);
    // The canvas's own rounding of the slow parts may differ by a code between two draws.
    assert.ok(r.devInside <= 1, `${what}: inside the slices a change ${r.devInside} codes off the whole picture's`);
    assert.ok(r.devEdge <= 1, `${what}: at a slice edge a change ${r.devEdge} codes off the whole picture's at ${r.devAt}`);
    assert.ok(r.jumpEdge <= r.jumpInside, `${what}: at the edges a change of ${r.jumpEdge} codes a frame, inside ${r.jumpInside}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a slice left a step behind its neighbours is seen', async () => {
  const r = await page.evaluate((a) => window.motion(a), { pw: 1920, ph: 1080, t0: 1000, frames: 60, rate: 30,
    slices: SLICES, behind: 3 });
  console.log(`slice 3 missing every other turn: ${JSON.stringify(r)}`);
  // Its edges, and the slice itself, change otherwise than the whole picture: the test above fails.
  assert.ok(r.devEdge > 1, `the slice's edges change ${r.devEdge} codes off the whole picture's`);
  assert.ok(r.devInside > 1, `the slice changes ${r.devInside} codes off the whole picture's`);
});

// The brightest star comes within reach of the moon's halo at t = 1013.5 and leaves it at 1328.5;
// star 34 goes behind the ridges' reach at 4697.5. Drawn every frame while clear, in the slices
// near them, and at no frame lost or drawn twice.
test('a bright star twinkles every frame while clear, and is never lost nor drawn twice as it comes near the moon or the ridges', async () => {
  for (const [star, t0] of [[10, 1012], [10, 1327], [34, 4696]]) {
    assert.ok(BRIGHT.includes(star), `star ${star} is a bright one`);
    const rate = 30;
    const places = [];
    for (let n = 0; n < 3 * rate; n++) places.push([starX(STARS[star], 1920, t0 + n / rate), starY(STARS[star])]);
    const peaks = await page.evaluate((a) => window.peaks(a), { pw: 1920, ph: 1080, t0, rate, places });
    let worst = 0;
    let exact = 0;
    for (let n = 0; n < peaks.length; n++) {
      const [shown, whole] = peaks[n];
      assert.ok(whole > 50, `star ${star} at ${t0 + n / rate}: lit (${whole})`);
      worst = Math.max(worst, Math.abs(shown - whole) / whole);
      if (shown === whole) exact++;
    }
    if (process.env.PEAKS) console.log(JSON.stringify(peaks));
    console.log(`star ${star} from t = ${t0}: ${exact} of ${peaks.length} frames as the whole picture's,` +
      ` off it by up to ${(100 * worst).toFixed(1)} %`);
    // Drawn every frame for the second or so it is clear; in the slices it shows its light at its
    // slice's turn, up to a quarter off at the quickest twinkle, where lost or twice it would be off
    // by half or more.
    assert.ok(exact >= peaks.length / 3 && exact < peaks.length, `star ${star} from t = ${t0}: ${exact} frames exact`);
    assert.ok(worst < 0.35, `star ${star} from t = ${t0}: ${(100 * worst).toFixed(1)} % off the whole picture`);
  }
  assert.deepEqual(page.errors, []);
});
