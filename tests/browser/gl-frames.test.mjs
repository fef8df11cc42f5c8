// The shipped document's WebGL2 frames in headless Chromium (software rendering): the sky's
// dither against the scene model, the full scene, ramps, a failing shader and a lost context.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, shippedDocument, readFrame, sum } from './helpers.mjs';
import { GL_FRAMES, glPixels, drawFrames, skyLight } from './gl-helpers.mjs';
import { moonAt, shootingStar, fireflyAt, STARS, hasReflection, starAt } from '../../page/src/model.js';
import { starRecords, MAX_STAR_RECORDS, STAR_FLOATS } from '../../page/src/gl/frame.js';
import { rampTables } from '../../page/src/ramp.js';

const W = 1920;
const H = 1080;
let browser;

before(async () => {
  browser = await launchChromium({ viewport: { width: W, height: H } });
});

after(async () => {
  await browser?.close();
});

// Opens the document with the frame control installed; `init` scripts run before the page's own.
// WebGL2 is forced: the page would give this software rasteriser's night to the canvas painter.
async function open(query, { init = [] } = {}) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.warnings = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'warning') page.warnings.push(m.text()); });
  await page.addInitScript(GL_FRAMES);
  for (const script of init) await page.addInitScript(script);
  await page.goto(shippedDocument() + query + '&renderer=webgl2');
  await page.waitForFunction(() => window.__drawn >= 1, null, { polling: 20 });
  return page;
}

// A gamma ramp with a ramp of its own for each channel, so that a channel read through another's
// tables shows in its codes and in its levels: red halved (its levels stand on the even codes),
// green quartered (on the multiples of 4), blue lifted to level 6 and rising two levels every
// three codes (never on a code one above a multiple of 3).
const RAMP = {
  r: (m) => 257 * (m >> 1),
  g: (m) => 257 * (m >> 2),
  b: (m) => 257 * (6 + Math.floor((2 * m) / 3)),
};
const rampChannels = () => [RAMP.r, RAMP.g, RAMP.b].map((f) => Array.from({ length: 256 }, (_, m) => f(m)));
const PER_CHANNEL = `window.orvessaRamp = { r: Array.from({ length: 256 }, (_, m) => (${RAMP.r})(m)),
  g: Array.from({ length: 256 }, (_, m) => (${RAMP.g})(m)), b: Array.from({ length: 256 }, (_, m) => (${RAMP.b})(m)) };`;

// Per channel, the codes that stand for a level of the channel's ramp: for whole levels, the
// lowest code that shows each level.
function representedCodes(channel) {
  const seen = new Set();
  const codes = new Set();
  channel.forEach((entry, m) => {
    const level = Math.round(entry / 257);
    if (!seen.has(level)) codes.add(m);
    seen.add(level);
  });
  return codes;
}

// Means of a quantity per 64 x 64 block of whole blocks: got(i) and want(i) per pixel index i.
function blockMeans(width, height, got, want) {
  const out = [];
  for (let by = 0; by + 64 <= height; by += 64) {
    for (let bx = 0; bx + 64 <= width; bx += 64) {
      let g = 0;
      let w = 0;
      for (let y = by; y < by + 64; y++) {
        for (let x = bx; x < bx + 64; x++) {
          g += got(y * width + x);
          w += want(y * width + x);
        }
      }
      out.push({ bx, by, got: g / 4096, want: w / 4096 });
    }
  }
  return out;
}

const T_SKY = 2400; // the aurora high and broad, the moon's halo in the sky

// Where no float texture can be drawn into, the sky works out its aurora itself.
const NO_FLOAT_TARGET = `(() => {
  const get = WebGL2RenderingContext.prototype.getExtension;
  WebGL2RenderingContext.prototype.getExtension = function (name) {
    return name === 'EXT_color_buffer_float' ? null : get.call(this, name);
  };
})();`;
// Counts the framebuffers bound besides the canvas's own, in window.__framebuffers.
const FRAMEBUFFERS = `(() => {
  window.__framebuffers = 0;
  const bind = WebGL2RenderingContext.prototype.bindFramebuffer;
  WebGL2RenderingContext.prototype.bindFramebuffer = function (target, fb) {
    if (fb) window.__framebuffers += 1;
    return bind.call(this, target, fb);
  };
})();`;

for (const [what, init, framebuffers] of [['from the slow light\'s texture', [], true],
  ['worked out by the sky itself, without a float texture to draw into', [NO_FLOAT_TARGET], false]]) {
  test(`the sky alone, its aurora ${what}: black where no light falls, and the dither keeps every block and row on the model`, async () => {
    const page = await open(`?sky=1&t=${T_SKY}`, { init: [FRAMEBUFFERS, ...init] });
    const frame = await glPixels(page);
    assert.ok(frame, 'drawn by WebGL2');
    assert.equal(await page.evaluate(() => window.__framebuffers > 0), framebuffers, 'the slow light\'s texture drawn into');
    assert.deepEqual([frame.width, frame.height], [W, H]);
    const light = skyLight(W, H, T_SKY);
    let unlit = 0;
    let strays = 0;
    for (let i = 0; i < W * H; i++) {
      for (let n = 0; n < 3; n++) {
        if (light[3 * i + n] === 0) {
          unlit++;
          if (frame.data[4 * i + n] !== 0) strays++;
        }
      }
    }
    assert.ok(unlit > W * H, `${unlit} unlit channels`); // most of the high sky
    assert.equal(strays, 0, 'no code above 0 where the model has no light');

    // The glows at the horizon, exactly as the model has them.
    const at = (x, y, n) => light[3 * (y * W + x) + n];
    // (Row 755's centre lies half a pixel above the horizon, row 756's half a pixel below.)
    [10.46, 16.60, 24.89].forEach((v, n) => assert.ok(Math.abs(at(0, 755, n) - v) < 0.1, `horizon ${n}`));
    [4.61, 7.47, 11.42].forEach((v, n) => assert.ok(Math.abs(at(1919, 756, n) - v) < 0.1, `lake ${n}`));

    for (let n = 0; n < 3; n++) {
      const blocks = blockMeans(W, H, (i) => frame.data[4 * i + n], (i) => Math.min(255, light[3 * i + n]));
      const lit = blocks.filter((b) => b.want > 0);
      assert.ok(lit.length > 150, `${lit.length} lit blocks`);
      const worst = lit.reduce((m, b) => (Math.abs(b.got - b.want) > Math.abs(m.got - m.want) ? b : m));
      assert.ok(Math.abs(worst.got - worst.want) <= 0.05, `channel ${n}: block at ${worst.bx},${worst.by} ` +
        `has mean ${worst.got.toFixed(4)} for ${worst.want.toFixed(4)}`);
      // Row by row the glow falls from the horizon without a step.
      for (let y = 0; y < H; y++) {
        let g = 0;
        let w = 0;
        for (let x = 0; x < W; x++) {
          g += frame.data[4 * (y * W + x) + n];
          w += light[3 * (y * W + x) + n];
        }
        assert.ok(Math.abs(g / W - w / W) <= 0.05, `channel ${n} row ${y}: ${(g / W).toFixed(4)} for ${(w / W).toFixed(4)}`);
      }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the sky through a ramp per channel: each channel writes only its own codes, and shows its own levels on average', async () => {
  const page = await open(`?renderer=webgl2&sky=1&t=${T_SKY}`, { init: [PER_CHANNEL] });
  const frame = await glPixels(page);
  assert.ok(frame, 'drawn by WebGL2');
  const light = skyLight(W, H, T_SKY);
  const channels = rampChannels();
  const { curve } = rampTables(channels);
  // The level the ramp means for a value x in codes: its smoothed curve, read between codes.
  const aim = (x, n) => {
    const c = Math.min(255, Math.max(0, x));
    const i = Math.min(Math.floor(c), 254);
    return curve[4 * i + n] + (curve[4 * (i + 1) + n] - curve[4 * i + n]) * (c - i);
  };
  for (let n = 0; n < 3; n++) {
    // Only the codes that stand for the channel's levels, and a good number of them.
    const represented = representedCodes(channels[n]);
    const written = new Map();
    for (let i = 0; i < W * H; i++) {
      const code = frame.data[4 * i + n];
      written.set(code, (written.get(code) ?? 0) + 1);
    }
    const stray = [...written.keys()].filter((code) => !represented.has(code));
    assert.deepEqual(stray, [], `channel ${n} writes codes that stand for no level of its ramp`);
    assert.ok(written.size >= 4, `channel ${n} writes the codes ${[...written.keys()]}`);

    const shown = (i) => channels[n][frame.data[4 * i + n]] / 257;
    const blocks = blockMeans(W, H, shown, (i) => aim(light[3 * i + n], n));
    const lit = blocks.filter((b) => b.want > 0);
    assert.ok(lit.length > 150, `channel ${n}: ${lit.length} lit blocks`);
    const worst = lit.reduce((m, b) => (Math.abs(b.got - b.want) > Math.abs(m.got - m.want) ? b : m));
    assert.ok(Math.abs(worst.got - worst.want) <= 0.05, `channel ${n}: block at ${worst.bx},${worst.by} shows ` +
      `${worst.got.toFixed(4)} for ${worst.want.toFixed(4)}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a full frame: soft stars, the moon, ridges in front, the lake from the horizon, fireflies', async () => {
  const t = 3600;
  const page = await open(`?t=${t}`);
  const f = await glPixels(page);
  assert.deepEqual(await page.evaluate(() => window.__gl.points), [389, 16], 'a sprite per star and reflection, and per firefly');
  assert.equal(STARS.filter((s) => hasReflection(starAt(s, W, t).y)).length, 109);

  // The crescent lit towards the lower left of the moon's centre, the bite dark.
  const moon = moonAt(W, t);
  assert.deepEqual([moon.x, +moon.y.toFixed(2)], [960, 257.04]);
  const lit = f.px(Math.round(moon.x - 10), Math.round(moon.y + 4));
  assert.ok(lit.every((c) => c > 180), `crescent ${lit}`);
  const bite = f.px(Math.round(moon.x + 6), Math.round(moon.y - 3));
  assert.ok(sum(bite) < 90, `bite ${bite}`);

  // A soft sprite: the brightest star pixels fade out over a few pixels, with no hard rim.
  const star = STARS.map((s) => ({ s, at: starAt(s, W, t) })).filter((e) => e.s.radius > 1.6 && e.at.y < 300)[0];
  const cx = Math.floor(star.at.x);
  const cy = Math.floor(star.at.y);
  const centre = sum(f.px(cx, cy));
  const ring = [2, 3, 4].map((d) => sum(f.px(cx + d, cy)));
  assert.ok(centre > ring[0] && ring[0] > ring[1] && ring[1] >= ring[2] && ring[0] > 0, `${centre} ${ring}`);

  // Just above the horizon both ridges cover everything: black. The lake begins on the row below.
  for (const x of [10, 500, 960, 1500, 1910]) {
    assert.deepEqual(f.px(x, 755), [0, 0, 0], `ridge at ${x}`);
    assert.ok(sum(f.px(x, 756)) > 10, `lake at ${x}: ${f.px(x, 756)}`);
  }
  // A firefly that glows now shows a warm core in front of the black ridge.
  const flies = [...Array(16).keys()].map((i) => fireflyAt(i, W, t)).filter((fl) => fl.pulse > 0.5);
  assert.ok(flies.length > 0);
  for (const fl of flies) {
    const p = f.px(Math.floor(fl.x), Math.floor(fl.y));
    assert.ok(p[0] > p[2] && p[0] > 60, `firefly at ${fl.x.toFixed(1)},${fl.y.toFixed(1)}: ${p}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the stars over the black high sky: every pixel within a code of the sprites\' light at its own offset from each star', async () => {
  const t = 3600; // the moon's halo reaches no higher than 167, and no shooting star crosses
  assert.equal(shootingStar(W, H, t), null);
  const page = await open(`?t=${t}`);
  const f = await glPixels(page);
  const data = new Float32Array(MAX_STAR_RECORDS * STAR_FLOATS);
  const n = starRecords(data, W, 1, t);
  const TOP = 130;
  const light = new Float64Array(W * TOP * 3);
  for (let s = 0; s < n; s++) {
    const [x, y, r, opacity, ...rgb] = data.subarray(s * STAR_FLOATS, (s + 1) * STAR_FLOATS);
    const sigma2 = Math.max(r, 0.7) ** 2;
    const size = Math.max(r, 0.7) * 6 + 1;
    for (let j = Math.max(0, Math.floor(y - size)); j < Math.min(TOP, Math.ceil(y + size)); j++) {
      for (let i = Math.max(0, Math.floor(x - size)); i < Math.min(W, Math.ceil(x + size)); i++) {
        const dx = i + 0.5 - x;
        const dy = j + 0.5 - y;
        if (Math.abs(dx) >= size || Math.abs(dy) >= size) continue;
        const d2 = dx * dx + dy * dy;
        const a = opacity * Math.min(1, Math.exp(-d2 / sigma2) * Math.min(1, (r * r) / sigma2) + 0.03 * Math.exp(-d2 / (9 * sigma2)));
        for (let c = 0; c < 3; c++) light[3 * (j * W + i) + c] = rgb[c] * 255 * a + light[3 * (j * W + i) + c] * (1 - a);
      }
    }
  }
  let lit = 0;
  let worst = 0;
  for (let j = 0; j < TOP; j++) {
    for (let i = 0; i < W; i++) {
      for (let c = 0; c < 3; c++) {
        const want = light[3 * (j * W + i) + c];
        if (want >= 1) lit++;
        worst = Math.max(worst, Math.abs(f.px(i, j)[c] - want));
      }
    }
  }
  assert.ok(lit > 500, `${lit} lit values`);
  assert.ok(worst <= 1, `a star pixel ${worst.toFixed(2)} codes off its light`);
  await page.close();
});

test('a shooting star mid-crossing in cycle 0, brightest at its head', async () => {
  const t = 36.2;
  const page = await open(`?t=${t}`);
  const f = await glPixels(page);
  const [tx, ty, hx, hy, fade] = shootingStar(W, H, t);
  assert.ok(fade > 0.9);
  // The brightest pixel of the 3 x 3 round a point of the segment (the streak is 1.6 wide).
  const along = (u) => {
    const x = Math.floor(tx + (hx - tx) * u);
    const y = Math.floor(ty + (hy - ty) * u);
    let best = 0;
    for (let dy = -1; dy <= 1; dy++) for (let dx = -1; dx <= 1; dx++) best = Math.max(best, sum(f.px(x + dx, y + dy)));
    return best;
  };
  assert.ok(along(0.95) > 300, `head ${along(0.95)}`);
  assert.ok(along(0.95) > along(0.5) && along(0.5) > along(0.1), `${along(0.1)} ${along(0.5)} ${along(0.95)}`);
  await page.close();
});

test('a frame drawn twice at the same t is the same pixel for pixel', async () => {
  const a = await open('?t=1234.5');
  const b = await open('?t=1234.5');
  const [fa, fb] = [await glPixels(a), await glPixels(b)];
  assert.ok(fa.data.equals(fb.data));
  await a.close();
  await b.close();
});

test('ramps: one before the first frame is used on it; two between frames, one upload of the second; none, off', async () => {
  const page = await open('?renderer=webgl2&sky=1&t=2400', { init: [PER_CHANNEL] });
  let uploads = await page.evaluate(() => window.__gl.uploads);
  assert.deepEqual(uploads.map((u) => u.width), [256, 2048, 2048, 256], 'uploaded on the first frame');
  const oddRed = async () => {
    const f = await glPixels(page);
    let odd = 0;
    for (let i = 0; i < f.width * f.height; i++) if (f.data[4 * i] % 2) odd++;
    return odd;
  };
  assert.equal(await oddRed(), 0, 'the first frame already dithers in the halved levels');

  // Two ramps between two frames: the second one's tables, once.
  await page.evaluate(() => {
    const ch = (f) => Array.from({ length: 256 }, (_, m) => f(m));
    window.OrvessaNight.setRamp({ r: ch((m) => 257 * m), g: ch((m) => 257 * (m >> 2)), b: ch((m) => 257 * m) });
    window.OrvessaNight.setRamp({ r: ch((m) => 257 * m), g: ch((m) => 257 * m), b: ch((m) => 257 * (m >> 1)) });
  });
  await drawFrames(page, 1);
  uploads = (await page.evaluate(() => window.__gl.uploads)).slice(4);
  assert.deepEqual(uploads.map((u) => u.width), [256, 2048, 2048, 256]);
  const ch = (f) => Array.from({ length: 256 }, (_, m) => f(m));
  const second = rampTables([ch((m) => 257 * m), ch((m) => 257 * m), ch((m) => 257 * (m >> 1))]);
  assert.deepEqual(uploads[0].head, Array.from(second.curve.subarray(0, 16)));
  assert.deepEqual(uploads[1].head, Array.from(second.nearest.subarray(0, 16)));

  // A ramp and then none: nothing is uploaded and the compensation is off.
  await page.evaluate(() => window.OrvessaNight.setRamp(null));
  await drawFrames(page, 1);
  assert.equal((await page.evaluate(() => window.__gl.uploads)).length, 8);
  assert.ok(await oddRed() > 1000, 'odd codes again in red');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a shader that does not compile: the warning, and the canvas painter draws the night', async () => {
  const breakGround = `(() => {
    const source = WebGL2RenderingContext.prototype.shaderSource;
    WebGL2RenderingContext.prototype.shaderSource = function (s, text) {
      return source.call(this, s, text.includes('uShootFade') ? text.replace('void main() {', 'void main() { oops') : text);
    };
  })();`;
  const page = await open('?t=3600', { init: [breakGround] });
  assert.ok(page.warnings.some((w) => w.startsWith('Orvessa Night: WebGL2 shaders failed')), page.warnings.join('\n'));
  assert.equal(await glPixels(page), null, 'no WebGL2 frame');
  const f = await readFrame(page);
  assert.deepEqual([f.width, f.height], [W, H]);
  assert.ok(sum(f.brightest(960, 257, 12)) > 600, 'the moon');
  assert.ok(sum(f.px(960, 770)) > 10, 'the lake glow');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Chromium restores a lost context about a second after the loss at the earliest: the restore
// comes well after it here, as it does after a driver reset or a GPU process restart.
for (const after of [1200, 4000]) {
  test(`a lost context restored after ${after} ms: the WebGL2 night goes on, and the renderer line says so`, async () => {
    const page = await open('?t=3600');
    const line = () => page.evaluate(() => document.getElementById('stage').dataset.renderer);
    assert.match(await line(), /^renderer webgl2: forced; gpu /);
    await page.evaluate((ms) => {
      window.__first = document.getElementById('night');
      window.__lose = window.__first.getContext('webgl2').getExtension('WEBGL_lose_context');
      window.__lose.loseContext();
      setTimeout(() => window.__lose.restoreContext(), ms);
    }, after);
    await drawFrames(page, 2);
    await page.waitForFunction(() => /^renderer webgl2: restored; gpu /.test(document.getElementById('stage').dataset.renderer),
      null, { polling: 20, timeout: after + 10000 });
    assert.equal(await page.evaluate(() => document.getElementById('night') === window.__first), true, 'the same canvas');
    const before = (await page.evaluate(() => window.__gl.points)).length;
    await drawFrames(page, 4);
    assert.ok((await page.evaluate(() => window.__gl.points)).length > before, 'the rebuilt renderer draws');
    const f = await glPixels(page);
    assert.ok(f, 'drawn by WebGL2 after the restore');
    assert.ok(f.px(950, 261).every((c) => c > 180), `the crescent: ${f.px(950, 261)}`);
    assert.match(await line(), /^renderer webgl2: restored; gpu .*SwiftShader/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('a context lost for good: after 5 s the canvas painter takes over on a fresh canvas', async () => {
  const page = await open('?t=3600');
  await page.evaluate(() => {
    window.__first = document.getElementById('night');
    window.__first.getContext('webgl2').getExtension('WEBGL_lose_context').loseContext();
  });
  await drawFrames(page, 2);
  await page.waitForTimeout(3000);
  assert.equal(await page.evaluate(() => document.getElementById('night') === window.__first), true, 'still waiting at 3 s');
  await page.waitForFunction(() => document.getElementById('night') !== window.__first, null, { polling: 50, timeout: 10000 });
  await drawFrames(page, 2);
  const painted = await readFrame(page);
  assert.ok(sum(painted.brightest(960, 257, 12)) > 600, 'the canvas painter draws the moon');
  assert.match(await page.evaluate(() => document.getElementById('stage').dataset.renderer), /^renderer 2d: lost context; gpu /);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a ramp of typed arrays is taken: the halved channel dithers in even codes only', async () => {
  const typed = 'window.orvessaRamp = { r: Uint16Array.from({ length: 256 }, (_, m) => 257 * (m >> 1)),' +
    ' g: Uint16Array.from({ length: 256 }, (_, m) => 257 * m), b: Uint16Array.from({ length: 256 }, (_, m) => 257 * m) };';
  const page = await open(`?renderer=webgl2&sky=1&t=${T_SKY}`, { init: [typed] });
  const f = await glPixels(page);
  let odd = 0;
  let lit = 0;
  for (let i = 0; i < f.width * f.height; i++) {
    if (f.data[4 * i] % 2) odd++;
    if (f.data[4 * i]) lit++;
  }
  assert.ok(lit > 100000, `${lit} lit red values`);
  assert.equal(odd, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('through a ramp, where no light falls every pixel is the code of the lowest level', async () => {
  // Blue lifted to 5.4 levels at code 0 (the lowest reachable level 5, shown by code 0); red's
  // codes 0 and 1 both show level 1, code 1 the closer.
  const ramp = 'window.orvessaRamp = { r: Array.from({ length: 256 }, (_, m) => (m < 3 ? [300, 257, 400][m] : 257 * m)),' +
    ' g: Array.from({ length: 256 }, (_, m) => 257 * m),' +
    ' b: Array.from({ length: 256 }, (_, m) => Math.round(257 * (5.4 + m * 249.6 / 255))) };';
  const page = await open(`?renderer=webgl2&sky=1&t=${T_SKY}`, { init: [ramp] });
  const f = await glPixels(page);
  const light = skyLight(W, H, T_SKY);
  let unlit = 0;
  const codes = new Map();
  for (let i = 0; i < W * H; i++) {
    if (light[3 * i] || light[3 * i + 1] || light[3 * i + 2]) continue;
    unlit++;
    const key = `${f.data[4 * i]},${f.data[4 * i + 1]},${f.data[4 * i + 2]}`;
    codes.set(key, (codes.get(key) || 0) + 1);
  }
  assert.ok(unlit > W * H / 4, `${unlit} unlit pixels`);
  // (A handful of pixels at the very edge of a glow carry a trace of light in single precision.)
  assert.ok(codes.get('1,0,0') >= unlit - 10, JSON.stringify(Object.fromEntries(codes)));
  await page.close();
});

test('no GL error is left behind after the first frames, and the drawing buffer is the browser\'s 8-bit one, asked for nothing else', async () => {
  const page = await open('?renderer=webgl2&t=3600');
  await drawFrames(page, 3);
  const r = await page.evaluate(() => {
    const gl = document.getElementById('night').getContext('webgl2');
    const errors = [];
    for (let e = gl.getError(); e !== gl.NO_ERROR && errors.length < 8; e = gl.getError()) errors.push(e);
    return { errors, format: gl.drawingBufferFormat, eight: [gl.RGB8, gl.RGBA8] };
  });
  assert.deepEqual(r.errors, []);
  assert.ok(r.eight.includes(r.format), `format ${r.format}`);
  // Chromium refuses half-float storage to a context without alpha, and says so on the console.
  assert.deepEqual(page.warnings.filter((w) => /drawingBufferStorage/.test(w)), []);
  assert.deepEqual(page.errors, []);
  await page.close();
});
