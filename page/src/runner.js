// The night runner: renderer choice, time base, frame pacing, canvas sizing, card updates.
import { root } from './root.js';
import { shootingActive } from './model.js';
import { paint } from './painter.js';
import { makeCard } from './card.js';
import { makeGL } from './gl/renderer.js';
import { makeIntervals, divisorOf, firstDivisor, GAP_MS } from './pacing.js';
import { makeWatch } from './watch.js';
import { rendererLine } from './renderer-line.js';

// How long a lost WebGL2 context may take to come back before the canvas painter takes over.
const RESTORE_WAIT_MS = 1000;
// A display refreshes at least this often: a longer measured period is the machine's slowness,
// and the frames are judged against this rate instead.
const SLOWEST_REFRESH = 24;
// A fence the GPU passes this many aimed intervals after its frame says the GPU is behind.
const GPU_LATE = 1.5;
const FENCES = 4;

// Frames land on a whole divisor of the display refresh at or above the target rate, so they are
// evenly spaced (24 on 60 Hz would alternate two and three refreshes and judder).
export function frameDivisor(intervals, frameRate) {
  if (intervals.length < 8) return firstDivisor(frameRate);
  const sorted = intervals.slice().sort((p, q) => p - q);
  return divisorOf(sorted[Math.floor(sorted.length / 2)], frameRate);
}

function tryRenderer(makeGL, canvas, said) {
  // The WebGL2 renderer is optional: where the page has none, the canvas painter draws.
  if (typeof makeGL !== 'function') return null;
  try {
    return makeGL(canvas, said) || null;
  } catch (e) {
    return null;
  }
}

// What the runner draws with.
const PARTS = { makeGL, paint, makeCard };

export function start(canvas, options) {
  return startWith(PARTS, canvas, options);
}

// The runner over the given parts { makeGL, paint, makeCard }, in the window it starts in.
export function startWith(parts, canvas, options) {
  const win = root;
  const opts = options || {};
  // Anything but a positive number (missing, zero, NaN, text, negative) would stop the pacing.
  const frameRate = typeof opts.fps === 'number' && opts.fps > 0 && Number.isFinite(opts.fps) ? opts.fps : 24;
  const host = canvas.parentNode;
  // "webgl2" and "2d" force a renderer: no switching. Anything else lets the machine decide.
  const forced = opts.renderer === '2d' || opts.renderer === 'webgl2';
  const onRenderer = typeof opts.onRenderer === 'function' ? opts.onRenderer : null;

  let choice = null;
  let renderer = null;
  let ctx = null;
  let scene = {};
  let cheap = false;
  let watching = !forced;
  const watch = makeWatch();

  function say(kind, reason, gpu) {
    choice = { renderer: kind, reason, gpu: gpu || '' };
    const line = rendererLine(choice);
    if (host && host.setAttribute) host.setAttribute('data-renderer', line);
    if (onRenderer) {
      try {
        onRenderer(line);
      } catch (e) {
        // the report is not worth a night
      }
    }
  }

  let exact = null; // the canvas's size in device pixels as the browser reports it, when it does
  let sizeObserver = null;

  function usePainter() {
    renderer = null;
    dropFences();
    ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx && host) {
      // A failed or lost WebGL2 renderer leaves its context on the canvas; a canvas holds only
      // one kind, so the painter takes a fresh canvas with the same id in its place.
      const fresh = win.document.createElement('canvas');
      fresh.id = canvas.id;
      host.replaceChild(fresh, canvas);
      canvas = fresh;
      ctx = canvas.getContext('2d', { alpha: false });
      watchSize();
    }
    scene = {};
    watch.reset();
    // A GPU process reset takes the 2D context's pixels, and so the painter's cached backdrop.
    const painted = canvas;
    const drop = () => {
      if (canvas === painted) scene = {};
    };
    painted.addEventListener('contextlost', drop);
    painted.addEventListener('contextrestored', drop);
  }

  // Where the browser reports the canvas's exact size in device pixels, the backing store takes it,
  // so that every canvas pixel is one screen pixel at any scale (the dither is not resampled).
  function watchSize() {
    exact = null;
    if (typeof win.ResizeObserver !== 'function') return;
    try {
      if (!sizeObserver) {
        sizeObserver = new win.ResizeObserver((entries) => {
          const entry = entries[entries.length - 1];
          const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
          if (box && entry.target === canvas) exact = [box.inlineSize, box.blockSize];
        });
      }
      sizeObserver.disconnect();
      sizeObserver.observe(canvas, { box: 'device-pixel-content-box' });
    } catch (e) {
      sizeObserver = null; // no such box here: the rounding below serves
    }
  }

  // The WebGL2 renderer gives way to the painter for the rest of the night.
  function givenUp(reason) {
    const old = renderer;
    const gpu = choice.gpu;
    usePainter(); // first, so the loss that the release causes is not taken for a new one
    if (old && typeof old.release === 'function') old.release();
    say('2d', reason, gpu);
  }

  // A night lasts hours: a driver reset or a sleep and wake may take the WebGL2 context away.
  // The renderer is built anew on the restored context; when none comes back soon, or the
  // rebuild fails, the canvas painter goes on with the night.
  function watchContext(glCanvas) {
    let waiting = null;
    glCanvas.addEventListener('webglcontextlost', (e) => {
      if (canvas !== glCanvas) return;
      e.preventDefault(); // without it the browser never restores the context
      dropFences();
      watch.reset();
      if (waiting !== null) return;
      waiting = win.setTimeout(() => {
        waiting = null;
        if (!stopped) givenUp('lost context');
      }, RESTORE_WAIT_MS);
    });
    glCanvas.addEventListener('webglcontextrestored', () => {
      if (waiting === null) return; // the painter has taken over already
      win.clearTimeout(waiting);
      waiting = null;
      renderer = tryRenderer(parts.makeGL, glCanvas, { forced: true });
      if (!renderer) givenUp('lost context');
    });
  }

  // Fences behind the last frames drawn with WebGL2, oldest first, with when and at what aim.
  const fences = new Array(FENCES).fill(null);
  const fencedAt = new Float64Array(FENCES);
  const fencedAim = new Float64Array(FENCES);
  let fenceFirst = 0;
  let fenceCount = 0;
  let gpuBehind = false;

  function dropFences() {
    fences.fill(null);
    fenceCount = 0;
    gpuBehind = false;
  }

  // Asked on every callback, without waiting: which fences the GPU has passed, and how late.
  function pollFences(now) {
    while (fenceCount > 0) {
      const i = fenceFirst;
      const late = now - fencedAt[i] > GPU_LATE * fencedAim[i];
      if (!renderer.fenceDone(fences[i])) {
        if (late) gpuBehind = true;
        return;
      }
      if (late) gpuBehind = true;
      fences[i] = null;
      fenceFirst = (fenceFirst + 1) % FENCES;
      fenceCount--;
    }
  }

  function addFence(now, aim) {
    if (fenceCount === FENCES || typeof renderer.fence !== 'function') return;
    const sync = renderer.fence();
    if (!sync) return;
    const i = (fenceFirst + fenceCount) % FENCES;
    fences[i] = sync;
    fencedAt[i] = now;
    fencedAim[i] = aim;
    fenceCount++;
  }

  // The renderer first, then the card, then the first frame.
  watchSize();
  if (opts.renderer === '2d') {
    usePainter();
    say('2d', 'forced');
  } else {
    const said = { forced };
    renderer = tryRenderer(parts.makeGL, canvas, said);
    if (renderer) {
      watchContext(canvas);
      say('webgl2', forced ? 'forced' : 'default', renderer.gpu || said.gpu);
    } else {
      usePainter();
      say('2d', said.reason || 'no WebGL2', said.gpu);
    }
  }

  const offset = opts.start !== undefined ? opts.start : (Date.now() / 1000) % 86400;
  const card = parts.makeCard(host, {
    clock: opts.clock === true,
    logo: opts.logo === true,
    logoSrc: opts.logoSrc,
    hour12: opts.hour12,
    font: opts.font,
  });

  let firstFrame = null;
  let lastCard = null;
  let pending = 0;
  let stopped = false;
  // All intervals, and the clean ones (after a callback that drew nothing): drawing may delay the
  // next callback, never hasten it, so the shorter of the two medians is the display's refresh.
  const intervals = makeIntervals();
  const clean = makeIntervals();
  let previous = null;
  let drewLast = false;
  let resumed = false;
  let tick = 0;

  // A hidden page gets no frames: the interval across it is no refresh and no slow frame.
  if (win.document && typeof win.document.addEventListener === 'function') {
    win.document.addEventListener('visibilitychange', () => {
      resumed = true;
      watch.reset();
    });
  }

  // The measured refresh interval in ms, or 0 while it is not known. Where the first divisor
  // skips callbacks, it holds until 8 clean intervals are in: slow frames alone would read as a
  // slow display, and a divisor of 1 leaves no clean interval to learn from.
  const learns = firstDivisor(frameRate) > 1;
  function period() {
    const all = intervals.count() >= 8 ? intervals.median() : Infinity;
    if (clean.count() < 8) return learns || all === Infinity ? 0 : all;
    return Math.min(all, clean.median());
  }

  function fitCanvas() {
    const ratio = win.devicePixelRatio || 1;
    const cssW = host.clientWidth;
    const cssH = host.clientHeight;
    let pw = Math.max(1, Math.round(cssW * ratio));
    let ph = Math.max(1, Math.round(cssH * ratio));
    // A report within a pixel of the CSS size at this ratio is the canvas as it is laid out now;
    // one further off is of an earlier size or scale.
    if (exact && exact[0] >= 1 && exact[1] >= 1 && Math.abs(exact[0] - cssW * ratio) < 1 &&
        Math.abs(exact[1] - cssH * ratio) < 1) {
      pw = exact[0];
      ph = exact[1];
    }
    if (canvas.width !== pw || canvas.height !== ph) {
      canvas.width = pw;
      canvas.height = ph;
      scene = {}; // the painter rebuilds ridges and glows for the new size
    }
    // A new ratio with a new CSS size (a zoom, a monitor's scale) may keep the device size: the CSS
    // size is refitted on its own, or the canvas would show a part of the night, or too much.
    const styleW = cssW + 'px';
    const styleH = cssH + 'px';
    if (canvas.style.width !== styleW) canvas.style.width = styleW;
    if (canvas.style.height !== styleH) canvas.style.height = styleH;
  }

  // Judges one drawn frame; a renderer that cannot hold its rate gives way to a cheaper one.
  function judge(now, aim) {
    // The GPU's own time for a frame, where it can be measured, must fit the aim too.
    const behind = gpuBehind || (renderer !== null && typeof renderer.gpuTime === 'function' && renderer.gpuTime() > aim);
    gpuBehind = false;
    if (!watching || (renderer && typeof renderer.lost === 'function' && renderer.lost())) return;
    const rate = watch.drawn(now, aim, behind);
    if (rate === 0) return;
    const slow = 'too slow at ' + rate.toFixed(1) + ' frames/s';
    if (renderer) {
      givenUp(slow);
    } else {
      cheap = true;
      watching = false; // nothing cheaper to go to
      say('2d-low', slow, choice.gpu);
    }
  }

  function frame(now) {
    if (stopped) return;
    // Asked for before drawing, so a failing frame does not end the night.
    pending = win.requestAnimationFrame(frame);
    if (firstFrame === null) firstFrame = now;
    let gap = resumed;
    if (previous !== null && !resumed) {
      const interval = now - previous;
      if (interval > GAP_MS) {
        gap = true;
      } else {
        intervals.add(interval);
        if (!drewLast) clean.add(interval);
      }
    }
    resumed = false;
    previous = now;
    const t = offset + (now - firstFrame) / 1000;
    if (renderer && fenceCount > 0) pollFences(now);

    // A shooting star crosses a third of the screen in a second: every refresh draws it. After a
    // gap (a hidden page shown again) the first callback draws the moment it is.
    const p = period();
    let draw;
    let aim;
    if (gap) tick = 0;
    const judged = Math.min(p || 1000 / 60, 1000 / SLOWEST_REFRESH);
    if (shootingActive(t)) {
      draw = true;
      aim = judged;
    } else {
      const divisor = p ? divisorOf(p, frameRate) : firstDivisor(frameRate);
      draw = tick % divisor === 0;
      tick += 1;
      aim = divisor * judged;
    }
    drewLast = draw;
    if (!draw) return;

    judge(now, aim);
    fitCanvas();
    if (renderer) {
      renderer.draw(canvas.width, canvas.height, t);
      if (watching) addFence(now, aim);
    } else {
      parts.paint(ctx, canvas.width, canvas.height, t, scene, cheap);
    }

    if (card) {
      const dt = lastCard === null ? 0 : Math.min(0.5, (now - lastCard) / 1000);
      lastCard = now;
      card.update(dt, host.clientWidth, host.clientHeight);
    }
  }

  pending = win.requestAnimationFrame(frame);

  return {
    stop() {
      stopped = true;
      win.cancelAnimationFrame(pending);
      if (sizeObserver) sizeObserver.disconnect();
    },
    // What the night draws with: { renderer, reason, gpu }.
    renderer: () => ({ ...choice }),
  };
}
