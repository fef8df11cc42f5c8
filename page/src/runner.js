// The night runner: renderer choice, time base, frame pacing, canvas sizing, card updates.
import { root } from './root.js';
import { shootingActive } from './model.js';
import { paint } from './painter.js';
import { makeCard } from './card.js';
import { makeGL } from './gl/renderer.js';

const MAX_INTERVALS = 60;
// How long a lost WebGL2 context may take to come back before the canvas painter takes over.
const RESTORE_WAIT_MS = 1000;

// Frames land on a whole divisor of the display refresh at or above the target rate, so they are
// evenly spaced (24 on 60 Hz would alternate two and three refreshes and judder).
export function frameDivisor(intervals, frameRate) {
  if (intervals.length < 8) return Math.max(1, Math.floor(60 / frameRate));
  const sorted = intervals.slice().sort((p, q) => p - q);
  const refresh = 1000 / sorted[Math.floor(sorted.length / 2)];
  // The 0.05 keeps 119.88 Hz (or 120 measured a hair low) on the divisor it stands for.
  return Math.max(1, Math.floor(refresh / frameRate + 0.05));
}

function tryRenderer(makeGL, canvas) {
  // The WebGL2 renderer is optional: where the page has none, the canvas painter draws.
  if (typeof makeGL !== 'function') return null;
  try {
    return makeGL(canvas) || null;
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

  let renderer = opts.renderer === '2d' ? null : tryRenderer(parts.makeGL, canvas);
  let ctx = null;
  let scene = {};
  let exact = null; // the canvas's size in device pixels as the browser reports it, when it does
  let sizeObserver = null;
  watchSize();
  if (renderer) watchContext(canvas);
  else usePainter();

  function usePainter() {
    renderer = null;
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

  // A night lasts hours: a driver reset or a sleep and wake may take the WebGL2 context away.
  // The renderer is built anew on the restored context; when none comes back soon, or the
  // rebuild fails, the canvas painter goes on with the night.
  function watchContext(glCanvas) {
    let waiting = null;
    glCanvas.addEventListener('webglcontextlost', (e) => {
      if (canvas !== glCanvas) return;
      e.preventDefault(); // without it the browser never restores the context
      if (waiting !== null) return;
      waiting = win.setTimeout(() => {
        waiting = null;
        if (!stopped) usePainter();
      }, RESTORE_WAIT_MS);
    });
    glCanvas.addEventListener('webglcontextrestored', () => {
      if (waiting === null) return; // the painter has taken over already
      win.clearTimeout(waiting);
      waiting = null;
      renderer = tryRenderer(parts.makeGL, glCanvas);
      if (!renderer) usePainter();
    });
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
  const intervals = [];
  let previous = null;
  let tick = 0;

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

  function frame(now) {
    if (stopped) return;
    // Asked for before drawing, so a failing frame does not end the night.
    pending = win.requestAnimationFrame(frame);
    if (firstFrame === null) firstFrame = now;
    if (previous !== null) {
      intervals.push(now - previous);
      if (intervals.length > MAX_INTERVALS) intervals.shift();
    }
    previous = now;
    const t = offset + (now - firstFrame) / 1000;

    // A shooting star crosses a third of the screen in a second: every refresh draws it.
    let draw;
    if (shootingActive(t)) {
      draw = true;
    } else {
      draw = tick % frameDivisor(intervals, frameRate) === 0;
      tick += 1;
    }
    if (!draw) return;

    fitCanvas();
    if (renderer) renderer.draw(canvas.width, canvas.height, t);
    else parts.paint(ctx, canvas.width, canvas.height, t, scene);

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
  };
}
