// The night runner: wires the frame clock, the renderer slot, the canvas fit and the card to the
// animation frames of one canvas.
import { root } from './root.js';
import { shootingActive } from './model.js';
import { paint } from './painter.js';
import { makeCard } from './card.js';
import { makeGL } from './gl/renderer.js';
import { makeClock, clockFrame, clockHidden } from './pacing.js';
import { makeSlot, slotStart, slotPollFences, slotJudge, slotResized, slotDraw, slotHidden, slotStop } from './slot.js';
import { makeFit, fitObserve, fitCanvas, fitStop } from './fit.js';

// What the runner draws with.
const PARTS = { makeGL, paint, makeCard };

export function start(canvas, options) {
  return startWith(PARTS, canvas, options);
}

// The runner over the given parts { makeGL, paint, makeCard }, in the window it starts in.
// `options.onFirstFrame` is called once, after the first frame drawn.
export function startWith(parts, canvas, options) {
  const win = root;
  const opts = options || {};
  // Anything but a positive number (missing, zero, NaN, text, negative) would stop the pacing.
  const frameRate = typeof opts.fps === 'number' && opts.fps > 0 && Number.isFinite(opts.fps) ? opts.fps : 24;
  const host = canvas.parentNode;
  const fit = makeFit(win, host);
  fitObserve(fit, canvas);
  const offset = opts.start !== undefined ? opts.start : (Date.now() / 1000) % 86400;
  const clock = makeClock(frameRate, offset, shootingActive);
  const slot = makeSlot(win, parts, canvas, clock, opts, (fresh) => fitObserve(fit, fresh));
  slotStart(slot);

  const card = parts.makeCard(host, {
    clock: opts.clock === true,
    logo: opts.logo === true,
    logoSrc: opts.logoSrc,
    hour12: opts.hour12,
    font: opts.font,
  });
  let onFirstFrame = typeof opts.onFirstFrame === 'function' ? opts.onFirstFrame : null;
  let lastCard = null;
  let pending = 0;
  let stopped = false;

  if (win.document && typeof win.document.addEventListener === 'function') {
    win.document.addEventListener('visibilitychange', () => {
      clockHidden(clock);
      slotHidden(slot);
    });
  }

  function frame(now) {
    if (stopped) return;
    // Asked for before drawing, so a failing frame does not end the night.
    pending = win.requestAnimationFrame(frame);
    const draw = clockFrame(clock, now);
    slotPollFences(slot, now);
    if (!draw) return;
    slotJudge(slot, now);
    if (fitCanvas(fit, slot.canvas)) slotResized(slot);
    slotDraw(slot, now, clock.t);
    if (card) {
      const dt = lastCard === null ? 0 : Math.min(0.5, (now - lastCard) / 1000);
      lastCard = now;
      card.update(dt, host.clientWidth, host.clientHeight);
    }
    if (onFirstFrame) {
      const told = onFirstFrame;
      onFirstFrame = null;
      try {
        told();
      } catch (e) {
        // the report is not worth a night
      }
    }
  }

  pending = win.requestAnimationFrame(frame);

  return {
    stop() {
      stopped = true;
      win.cancelAnimationFrame(pending);
      fitStop(fit);
      slotStop(slot);
    },
    // What the night draws with: { renderer, reason, gpu }.
    renderer: () => ({ ...slot.choice }),
  };
}
