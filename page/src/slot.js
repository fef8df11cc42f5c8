// The renderer slot: what the night draws with (WebGL2, or the canvas painter in its full or its
// cheaper form), the verdict that makes it give way, and a WebGL2 context that is lost and comes
// back. The slot owns the canvas it draws on, since the painter may need a fresh one.
import { makeWatch, watchFrame, watchReset } from './watch.js';
import { makeFences, fencesAdd, fencesDrop, fencesPoll } from './fences.js';
import { rendererLine } from './renderer-line.js';

// How long a lost WebGL2 context may take to come back before the painter draws meanwhile.
// Chromium's first restore comes about a second after a loss, later ones later still; a restore
// after this still brings WebGL2 back.
export const RESTORE_WAIT_MS = 5000;

function tryRenderer(makeGL, canvas, said) {
  // The WebGL2 renderer is optional: where the page has none, the canvas painter draws.
  if (typeof makeGL !== 'function') return null;
  try {
    return makeGL(canvas, said) || null;
  } catch (e) {
    return null;
  }
}

// A slot for `canvas` over the parts { makeGL, paint }, in the window `win`. `options`: the
// runner's (`renderer`, `onRenderer`); `onCanvas(canvas)` is told of every canvas put in the
// stage in place of the one before.
export function makeSlot(win, parts, canvas, options, onCanvas) {
  const opts = options || {};
  // "webgl2" and "2d" force a renderer: no switching. Anything else lets the machine decide.
  const forced = opts.renderer === '2d' || opts.renderer === 'webgl2';
  return {
    win,
    parts,
    canvas,
    host: canvas.parentNode,
    painterOnly: opts.renderer === '2d',
    forced,
    onRenderer: typeof opts.onRenderer === 'function' ? opts.onRenderer : null,
    onCanvas: typeof onCanvas === 'function' ? onCanvas : () => {},
    choice: null, // { renderer, reason, gpu }
    renderer: null,
    ctx: null,
    scene: {}, // the painter's cache
    cheap: false,
    watching: !forced,
    watch: makeWatch(),
    fences: makeFences(),
    glCanvas: null, // the canvas whose WebGL2 context a restore brings back; none once given up
    waiting: null, // the timer of the wait for a restore
    stopped: false,
  };
}

function say(slot, kind, reason, gpu) {
  slot.choice = { renderer: kind, reason, gpu: gpu || '' };
  const line = rendererLine(slot.choice);
  if (slot.host && slot.host.setAttribute) slot.host.setAttribute('data-renderer', line);
  if (slot.onRenderer) {
    try {
      slot.onRenderer(line);
    } catch (e) {
      // the report is not worth a night
    }
  }
}

function usePainter(slot) {
  slot.renderer = null;
  fencesDrop(slot.fences);
  slot.ctx = slot.canvas.getContext('2d', { alpha: false });
  if (!slot.ctx && slot.host) {
    // A failed or lost WebGL2 renderer leaves its context on the canvas; a canvas holds only
    // one kind, so the painter takes a fresh canvas with the same id in its place.
    const fresh = slot.win.document.createElement('canvas');
    fresh.id = slot.canvas.id;
    slot.host.replaceChild(fresh, slot.canvas);
    slot.canvas = fresh;
    slot.ctx = fresh.getContext('2d', { alpha: false });
    slot.onCanvas(fresh);
  }
  slot.scene = {};
  watchReset(slot.watch);
  // A GPU process reset takes the 2D context's pixels, and so the painter's cached backdrop.
  const painted = slot.canvas;
  const drop = () => {
    if (slot.canvas === painted) slot.scene = {};
  };
  painted.addEventListener('contextlost', drop);
  painted.addEventListener('contextrestored', drop);
}

function stopWaiting(slot) {
  if (slot.waiting === null) return;
  slot.win.clearTimeout(slot.waiting);
  slot.waiting = null;
}

// The WebGL2 renderer gives way to the painter for the rest of the night; `gpu`: the name read
// last, where it is new.
function giveUp(slot, reason, gpu = slot.choice.gpu) {
  const old = slot.renderer;
  slot.glCanvas = null; // first, so the loss that the release causes is not taken for a new one
  stopWaiting(slot);
  usePainter(slot);
  slot.watching = !slot.forced && !slot.cheap;
  if (old && typeof old.release === 'function') old.release();
  say(slot, '2d', reason, gpu);
}

// No restore came in time: the painter draws meanwhile, on a fresh canvas; the lost context is
// left as it is, so the browser may still restore it.
function waitOver(slot) {
  slot.waiting = null;
  if (slot.stopped) return;
  const gpu = slot.choice.gpu;
  usePainter(slot);
  say(slot, '2d', 'lost context', gpu);
}

// A night lasts hours: a driver reset, a GPU process restart or a sleep and wake may take the
// WebGL2 context away. The renderer is built anew on the restored context, however late it comes,
// unless WebGL2 has been given up meanwhile.
function watchContext(slot, glCanvas) {
  glCanvas.addEventListener('webglcontextlost', (e) => {
    if (slot.glCanvas !== glCanvas) return;
    e.preventDefault(); // without it the browser never restores the context
    if (slot.canvas !== glCanvas || slot.waiting !== null || slot.stopped) return;
    fencesDrop(slot.fences);
    watchReset(slot.watch);
    slot.waiting = slot.win.setTimeout(() => waitOver(slot), RESTORE_WAIT_MS);
  });
  glCanvas.addEventListener('webglcontextrestored', () => {
    if (slot.glCanvas !== glCanvas || slot.stopped) return;
    stopWaiting(slot);
    // The restored context may be another GPU's, or the browser's software fallback: the same
    // checks as at the start.
    const said = { forced: slot.forced };
    const renderer = tryRenderer(slot.parts.makeGL, glCanvas, said);
    if (!renderer) {
      if (slot.canvas === glCanvas) {
        giveUp(slot, said.reason || 'lost context', said.gpu || slot.choice.gpu);
      } else {
        slot.glCanvas = null;
        say(slot, '2d', said.reason || 'lost context', said.gpu || slot.choice.gpu);
      }
      return;
    }
    if (slot.canvas !== glCanvas) {
      if (slot.host) slot.host.replaceChild(glCanvas, slot.canvas);
      slot.canvas = glCanvas;
      slot.ctx = null;
      slot.onCanvas(glCanvas);
    }
    slot.renderer = renderer;
    slot.scene = {};
    slot.watching = !slot.forced;
    fencesDrop(slot.fences);
    watchReset(slot.watch);
    say(slot, 'webgl2', 'restored', renderer.gpu || said.gpu);
  });
}

// Chooses what to draw with and says so.
export function slotStart(slot) {
  if (slot.painterOnly) {
    usePainter(slot);
    say(slot, '2d', 'forced');
    return;
  }
  const said = { forced: slot.forced };
  const canvas = slot.canvas;
  slot.renderer = tryRenderer(slot.parts.makeGL, canvas, said);
  if (slot.renderer) {
    slot.glCanvas = canvas;
    watchContext(slot, canvas);
    say(slot, 'webgl2', slot.forced ? 'forced' : 'default', slot.renderer.gpu || said.gpu);
  } else {
    usePainter(slot);
    say(slot, '2d', said.reason || 'no WebGL2', said.gpu);
  }
}

// On every callback: which fences the GPU has passed.
export function slotPoll(slot, now) {
  if (slot.renderer && slot.fences.count > 0) fencesPoll(slot.fences, slot.renderer, now);
}

// Judges the frame about to be drawn at `now`, aimed `aim` ms after the one before; a renderer
// that cannot hold its aim gives way to a cheaper one.
export function slotJudge(slot, now, aim) {
  const r = slot.renderer;
  // The GPU's own time for a frame, where it can be measured, must fit the aim too.
  const behind = slot.fences.behind || (r !== null && typeof r.gpuTime === 'function' && r.gpuTime() > aim);
  slot.fences.behind = false;
  if (!slot.watching || slot.waiting !== null || (r && typeof r.lost === 'function' && r.lost())) return;
  const rate = watchFrame(slot.watch, now, aim, behind);
  if (rate === 0) return;
  const slow = 'too slow at ' + rate.toFixed(1) + ' frames/s';
  if (r) {
    giveUp(slot, slow);
  } else {
    slot.cheap = true;
    slot.watching = false; // nothing cheaper to go to
    say(slot, '2d-low', slow, slot.choice.gpu);
  }
}

// Draws one frame at `t` on the slot's canvas, as it is sized.
export function slotDraw(slot, now, t, aim) {
  const canvas = slot.canvas;
  if (slot.renderer) {
    slot.renderer.draw(canvas.width, canvas.height, t);
    if (slot.watching) fencesAdd(slot.fences, slot.renderer, now, aim);
  } else {
    slot.parts.paint(slot.ctx, canvas.width, canvas.height, t, slot.scene, slot.cheap);
  }
}

// A hidden page gets no frames: the interval across it is no slow frame.
export function slotHidden(slot) {
  watchReset(slot.watch);
}

export function slotStop(slot) {
  slot.stopped = true;
  stopWaiting(slot);
}
