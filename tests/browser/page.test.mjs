// The shipped document in headless Chromium: exit on input, preview, card, sizing, renderer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchChromium, openNight, shippedDocument, ONE_FRAME, decodePng } from './helpers.mjs';

// The host channel, stubbed into the page before the bootstrap looks for it.
const HOST = 'window.__posted = []; window.ipc = { postMessage: (m) => window.__posted.push(m) };';

let browser;

before(async () => {
  browser = await launchChromium({ viewport: { width: 1280, height: 720 }, hasTouch: true });
});

after(async () => {
  await browser?.close();
});

// What the page asked of the host, its reports (debug log lines, "log:" and text, and its first
// frame) aside.
const posted = (page) => page.evaluate(() => window.__posted.filter((m) => !m.startsWith('log:') && m !== 'first-frame'));
const logged = (page) => page.evaluate(() => window.__posted.filter((m) => m.startsWith('log:')));

test('the default page settles on the canvas painter within 3 s on this software rasteriser, and says why', async () => {
  const page = await openNight(browser.context, '?t=100', { init: [HOST], oneFrame: false });
  const started = Date.now();
  await page.waitForFunction(() => /^renderer 2d/.test(document.getElementById('stage').dataset.renderer || ''),
    null, { timeout: 3000, polling: 20 });
  const settled = Date.now() - started;
  await page.waitForTimeout(3000); // and stays there
  const lines = await logged(page);
  assert.match(lines[0], /^log:renderer 2d: (refused by the browser|software rasteriser by name; gpu .*SwiftShader.*)$/);
  // The painter has nothing to give way to: a machine too busy for it only slows its divisor.
  assert.equal(lines.length, 1, lines.join('\n'));
  const state = await page.evaluate(() => {
    const c = document.getElementById('night');
    return { stage: document.getElementById('stage').dataset.renderer, webgl2: !!c.getContext('webgl2'), size: c.width };
  });
  assert.equal('log:' + state.stage, lines.at(-1), 'the page shows the line it sent');
  assert.equal(state.webgl2, false, 'the night canvas holds no WebGL2 context');
  assert.equal(state.size, 1280, 'and is painted');
  assert.ok(settled < 3000, `settled after ${settled} ms`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('renderer=webgl2 keeps WebGL2 on the software rasteriser, with one line', async () => {
  const page = await openNight(browser.context, '?t=100&renderer=webgl2', { init: [HOST], oneFrame: false });
  await page.waitForTimeout(5000);
  const lines = await logged(page);
  assert.equal(lines.length, 1, lines.join('\n'));
  assert.match(lines[0], /^log:renderer webgl2: forced; gpu .*SwiftShader/);
  assert.equal(await page.evaluate(() => !!document.getElementById('night').getContext('webgl2')), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a real page posts "exit" on a key, a click, a wheel and a touch', async () => {
  const actions = [
    ['key', (p) => p.keyboard.press('a')],
    ['click', (p) => p.mouse.click(640, 360)],
    ['wheel', async (p) => {
      await p.mouse.move(300, 300); // over the page first; a first move only sets the origin
      await p.mouse.wheel(0, 120);
    }],
    ['touch', (p) => p.touchscreen.tap(300, 300)],
  ];
  for (const [what, act] of actions) {
    const page = await openNight(browser.context, '?t=100', { init: [HOST] });
    assert.deepEqual(await posted(page), [], `nothing before the ${what}`);
    await act(page);
    await page.waitForFunction(() => window.__posted.some((m) => m === 'exit'), null, { timeout: 2000, polling: 20 });
    assert.equal((await posted(page))[0], 'exit', what);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('mouse moves exit beyond 8 pixels from the first one, not within', async () => {
  const page = await openNight(browser.context, '?t=100', { init: [HOST] });
  await page.mouse.move(400, 300);
  await page.mouse.move(404, 304);
  await page.mouse.move(400, 296);
  await page.waitForTimeout(100);
  assert.deepEqual(await posted(page), [], 'moves of 8 or less stay');
  await page.mouse.move(405, 304);
  await page.waitForFunction(() => window.__posted.some((m) => m === 'exit'), null, { timeout: 2000, polling: 20 });
  assert.deepEqual(await posted(page), ['exit'], '5 across and 4 down exits');
  await page.close();

  const jump = await openNight(browser.context, '?t=100', { init: [HOST] });
  await jump.mouse.move(1200, 700);
  await jump.waitForTimeout(100);
  assert.deepEqual(await posted(jump), [], 'the first move never exits, however far it jumps');
  await jump.close();
});

test('the preview never posts "exit" and shows no card', async () => {
  for (const [query, init] of [['?preview=1&clock=1&logo=1&t=100', [HOST]],
    ['?clock=1&logo=1&t=100', [HOST, 'window.orvessaPreview = true;']]]) {
    const page = await openNight(browser.context, query, { init });
    await page.keyboard.press('a');
    await page.mouse.move(100, 100);
    await page.mouse.move(600, 500);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.wheel(0, 100);
    await page.touchscreen.tap(200, 200);
    await page.waitForTimeout(100);
    assert.deepEqual(await posted(page), [], query);
    assert.equal(await page.locator('.night-card').count(), 0);
    await page.close();
  }
});

// The host channel that also notes, when "first-frame" comes, whether the canvas shows anything yet.
const WATCHING_HOST = `window.__posted = []; window.__litAtFirst = null; window.ipc = { postMessage: (m) => {
  window.__posted.push(m);
  if (m !== 'first-frame') return;
  const c = document.getElementById('night');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let lit = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 0) lit++;
  window.__litAtFirst = lit;
} };`;

test('the page posts "first-frame" once, right after its first drawn frame, also in a preview', async () => {
  for (const query of ['?renderer=2d&t=3600', '?renderer=2d&t=3600&preview=1']) {
    const page = await openNight(browser.context, query, { init: [WATCHING_HOST], oneFrame: false });
    await page.waitForFunction(() => window.__posted.includes('first-frame'), null, { timeout: 5000, polling: 20 });
    await page.waitForTimeout(1500); // many frames later
    const firsts = await page.evaluate(() => window.__posted.filter((m) => m === 'first-frame').length);
    assert.equal(firsts, 1, `${query}: once`);
    const lit = await page.evaluate(() => window.__litAtFirst);
    assert.ok(lit > 100, `${query}: the night already on the canvas (${lit} lit pixels)`);
    assert.deepEqual(await posted(page), [], `${query}: nothing else`);
    await page.close();
  }
});

test('an ordinary page without a host channel neither posts nor fails', async () => {
  const page = await openNight(browser.context, '?t=100');
  await page.keyboard.press('a');
  await page.mouse.down();
  assert.equal(await page.evaluate(() => typeof window.__posted), 'undefined');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('clock=1&logo=1 shows the card with the time over the wordmark, in the sky', async () => {
  const page = await openNight(browser.context, '?clock=1&logo=1&t=100', { oneFrame: false });
  const card = page.locator('.night-card');
  await card.waitFor();
  await page.waitForFunction(() => document.querySelector(".night-card img").complete, null, { polling: 20 });
  const info = await page.evaluate(() => {
    const el = document.querySelector('.night-card');
    const img = el.querySelector('img');
    const box = el.getBoundingClientRect();
    return {
      parent: el.parentNode.id, clock: el.children[0].textContent, img: [img.naturalWidth, img.naturalHeight],
      width: img.offsetWidth, font: el.children[0].style.fontSize, bottom: box.bottom,
      top: box.top, transform: el.style.transform,
    };
  });
  assert.equal(info.parent, 'stage');
  assert.match(info.clock, /^\d{1,2}:\d{2}/);
  assert.deepEqual(info.img, [744, 153]);
  assert.equal(info.width, Math.round(150 * 720 / 1080));
  assert.equal(info.font, `${Math.round(48 * 720 / 1080)}px`);
  assert.ok(info.bottom <= 0.58 * 720 + 0.1 && info.top >= 20 * 720 / 1080 - 0.1, JSON.stringify(info));
  assert.match(info.transform, /^translate\(\d+(\.\d)?px, ?\d+(\.\d)?px\)$/); // as the CSSOM writes it back
  await page.waitForTimeout(1200);
  const later = await page.evaluate(() => document.querySelector('.night-card').style.transform);
  assert.notEqual(later, info.transform, 'the card wanders');
  await page.close();
});

test('the canvas is sized in device pixels from the device pixel ratio', async () => {
  const page = await browser.context.newPage();
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 720, deviceScaleFactor: 1.5, mobile: false });
  await page.addInitScript(ONE_FRAME);
  await page.goto(shippedDocument() + '?t=100');
  await page.waitForFunction(() => window.__orvessaFrames >= 1, null, { polling: 20 });
  const size = await page.evaluate(() => {
    const c = document.getElementById('night');
    return [c.width, c.height, c.style.width, c.style.height, window.devicePixelRatio];
  });
  assert.deepEqual(size, [1920, 1080, '1280px', '720px', 1.5]);
  await page.close();
});

test('any renderer choice paints the night, and the library publishes only its three members', async () => {
  for (const query of ['?renderer=2d&t=100', '?renderer=webgl2&t=100', '?t=100&sky=1']) {
    const page = await openNight(browser.context, query);
    // Read from a screenshot, which shows the night whichever renderer drew it.
    const shot = decodePng(await page.screenshot());
    let lit = 0;
    const d = shot.rgba;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > 90) lit++;
    const info = await page.evaluate(() => ({
      members: Object.keys(window.OrvessaNight).sort(), sky: window.orvessaNightSkyOnly,
    }));
    info.lit = lit;
    assert.deepEqual([shot.width, shot.height], [1280, 720]);
    assert.ok(info.lit > 50, `${query}: ${info.lit} bright pixels`);
    assert.deepEqual(info.members, ['paint', 'setRamp', 'start']);
    assert.equal(info.sky, query.includes('sky=1'));
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('a ramp from the host is taken before the first frame without failing', async () => {
  const ramp = 'window.orvessaRamp = { r: Array.from({ length: 256 }, (_, m) => 257 * (m >> 1)),' +
    ' g: Array.from({ length: 256 }, (_, m) => 257 * m), b: Array.from({ length: 256 }, (_, m) => 257 * m) };';
  for (const init of [[ramp], ['window.orvessaRamp = { r: [1, 2] };'], ['window.orvessaRamp = 7;']]) {
    const page = await openNight(browser.context, '?t=100', { init });
    assert.deepEqual(page.errors, [], init[0]);
    assert.equal(await page.evaluate(() => window.__orvessaFrames), 1);
    await page.close();
  }
});

test('the document adds only OrvessaNight and the sky flag to the window', async () => {
  // What an empty document from a file has in the same browser, against what the night leaves.
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-blank-'));
  writeFileSync(join(dir, 'blank.html'), '<!DOCTYPE html><html><body></body></html>');
  const blank = await browser.context.newPage();
  await blank.goto(pathToFileURL(join(dir, 'blank.html')).href);
  const own = await blank.evaluate(() => Object.getOwnPropertyNames(window));
  await blank.close();
  rmSync(dir, { recursive: true, force: true });
  const page = await openNight(browser.context, '?t=100', { oneFrame: false });
  await page.waitForFunction(() => document.getElementById('night').width > 300, null, { polling: 20 });
  const after = await page.evaluate(() => Object.getOwnPropertyNames(window));
  const added = after.filter((name) => !own.includes(name)).sort();
  assert.deepEqual(added, ['OrvessaNight', 'orvessaNightSkyOnly']);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a zoom that keeps the device size refits the canvas\'s CSS size to the stage', async () => {
  const page = await browser.context.newPage();
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 720, deviceScaleFactor: 1.5, mobile: false });
  await page.goto(shippedDocument() + '?renderer=2d&t=100');
  const fit = () => page.evaluate(() => {
    const c = document.getElementById('night');
    const r = c.getBoundingClientRect();
    return [c.width, c.height, c.style.width, c.style.height, r.width, r.height];
  });
  await page.waitForFunction(() => document.getElementById('night').width === 1920, null, { polling: 20 });
  // 110 % of 1745 x 982 CSS pixels, and 200 % of 960 x 540: 1920 x 1080 device pixels each time.
  for (const [width, height, dsf] of [[1745, 982, 1.1], [960, 540, 2]]) {
    await cdp.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: dsf, mobile: false });
    await page.waitForFunction((w) => document.getElementById('night').style.width === w + 'px', width,
      { polling: 20, timeout: 3000 }).catch(() => {});
    const [pw, ph, sw, sh, rw, rh] = await fit();
    assert.deepEqual([sw, sh, rw, rh], [`${width}px`, `${height}px`, width, height], `${width} x ${height} at ${dsf}`);
    assert.ok(Math.abs(pw - 1920) <= 1 && Math.abs(ph - 1080) <= 1, `${pw} x ${ph}`);
  }
  await page.close();
});

test('at a scale of 1.25 or 1.5 the backing store is the canvas\'s exact size in device pixels', async () => {
  for (const [dsf, w, h] of [[1.25, 1366, 768], [1.5, 911, 513], [1.1, 1745, 982]]) {
    const scaled = await launchChromium({ viewport: null, args: [`--force-device-scale-factor=${dsf}`, `--window-size=${w},${h}`] });
    try {
      const page = scaled.context.pages()[0] || await scaled.context.newPage();
      await page.goto(shippedDocument() + '?renderer=2d&t=100');
      await page.waitForTimeout(300); // a few frames: the browser's report reaches the runner
      const r = await page.evaluate(() => new Promise((resolve) => {
        const c = document.getElementById('night');
        const ro = new ResizeObserver((entries) => {
          const box = entries[0].devicePixelContentBoxSize[0];
          ro.disconnect();
          resolve({ device: [box.inlineSize, box.blockSize], canvas: [c.width, c.height], dpr: devicePixelRatio });
        });
        ro.observe(c, { box: 'device-pixel-content-box' });
      }));
      assert.ok(Math.abs(r.dpr - dsf) < 1e-6, `ratio ${r.dpr}`);
      assert.deepEqual(r.canvas, r.device, `scale ${dsf}: one canvas pixel per screen pixel`);
      await page.close();
    } finally {
      await scaled.close();
    }
  }
});

test('after a 2D context loss the horizon and lake glows come back without a resize', async () => {
  // A GPU process reset empties every canvas of the page: here the canvases the page made for
  // itself are emptied when the night canvas hears of the loss, as the reset would leave them.
  const emptyOnLoss = `(() => {
    const made = [];
    const create = Document.prototype.createElement;
    Document.prototype.createElement = function (tag, ...rest) {
      const el = create.call(this, tag, ...rest);
      if (String(tag).toLowerCase() === 'canvas') made.push(el);
      return el;
    };
    window.__loseCanvases = () => {
      const night = document.getElementById('night');
      for (const c of made) c.width = c.width; // cleared, as a lost context leaves it
      night.dispatchEvent(new Event('contextlost'));
      night.dispatchEvent(new Event('contextrestored'));
    };
  })();`;
  const page = await openNight(browser.context, '?renderer=2d&t=3600', { oneFrame: false, init: [emptyOnLoss] });
  const glows = () => page.evaluate(() => {
    const c = document.getElementById('night');
    const ctx = c.getContext('2d');
    const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data.subarray(0, 3));
    const k = c.height / 1080;
    return [at(Math.round(200 * k), Math.round(600 * k)), at(Math.round(200 * k), Math.round(770 * k))];
  });
  await page.waitForTimeout(300);
  const before = await glows();
  assert.ok(before.every((p) => p[2] >= 5), `the glows before: ${JSON.stringify(before)}`);
  await page.evaluate(() => window.__loseCanvases());
  await page.waitForTimeout(300);
  const after = await glows();
  assert.deepEqual(after, before, 'the glows after the loss');
  assert.deepEqual(page.errors, []);
  await page.close();
});
