// The renderer slot: what the night draws with (WebGL2 or the canvas painter), the verdicts that
// make the frames slower or WebGL2 give way, WebGL2 tried again later, and a WebGL2 context that is
// lost and comes back. The slot owns the canvas it draws on, since the painter may need a fresh one.
//
// Its state is one of the names below; every change of it is one of the transitions further down:
//   start        -> WEBGL2, or PAINTER where there is no WebGL2 to be had (or "2d" is forced)
//   WEBGL2       -- context lost --> WAITING; -- GPU behind at the slowest step --> GIVEN_UP
//   WAITING      -- no restore in time --> LOST; -- restored --> WEBGL2, or PAINTER where it fails
//   LOST         -- restored --> WEBGL2, or PAINTER where it fails
//   GIVEN_UP     -- a trial off screen that holds its rate --> WEBGL2; one that does not --> GIVEN_UP, later
//   any          -- stop --> STOPPED
import { makeWatch, watchFrame, watchReset, watchGpuKeptUp, GPU_BEHIND, NO_VERDICT, WARM_MS, WINDOW_MS, WINDOWS }
  from './watch.js';
import { makeFences, fencesAdd, fencesDrop, fencesPoll } from './fences.js';
import { clockSlower, clockRenderer, clockHeld, slowestDivisor, MIN_RATE } from './pacing.js';
import { rendererLine } from './renderer-line.js';

export const WEBGL2 = 'webgl2'; // WebGL2 draws on its canvas, in the stage
export const WAITING = 'waiting'; // its context is lost: a while for a restore, nothing shown meanwhile
export const LOST = 'lost'; // no restore came in time: the painter draws until one comes
export const GIVEN_UP = 'given-up'; // too slow: the painter draws, and WebGL2 is tried again at `retryAt`
export const PAINTER = 'painter'; // the painter for good: no WebGL2, a software one, "2d" forced, a failed restore
export const STOPPED = 'stopped';

// How long a lost WebGL2 context may take to come back before the painter draws meanwhile.
// Chromium's first restore comes about a second after a loss, later ones later still; a restore
// after this still brings WebGL2 back.
export const RESTORE_WAIT_MS = 5000;
// WebGL2 given up as too slow is tried again after these waits in minutes, one after another, the
// last for ever after: another program's hour on the GPU does not cost the rest of the night.
export const RETRY_MINUTES = Object.freeze([2, 4, 8, 16, 30]);
// A trial draws off screen this long: a warm-up and the windows a verdict needs.
export const TRIAL_MS = WARM_MS + WINDOWS * WINDOW_MS;

function tryRenderer(makeGL, canvas, said) {
  // The WebGL2 renderer is optional: where the page has none, the canvas painter draws.
  if (typeof makeGL !== 'function') return null;
  try {
    return makeGL(canvas, said) || null;
  } catch (e) {
    return null;
  }
}

// A slot for `canvas` over the parts { makeGL, paint }, in the window `win`, paced by `clock`.
// `options`: the runner's (`renderer`, `onRenderer`); `onCanvas(canvas)` is told of every canvas
// put in the stage in place of the one before.
export function makeSlot(win, parts, canvas, clock, options, onCanvas) {
  const opts = options || {};
  return {
    win,
    parts,
    clock,
    host: canvas.parentNode,
    // "webgl2" and "2d" force a renderer: no switching, no judging. Anything else lets the machine decide.
    forced: opts.renderer === '2d' || opts.renderer === 'webgl2' ? opts.renderer : null,
    onRenderer: typeof opts.onRenderer === 'function' ? opts.onRenderer : null,
    onCanvas: typeof onCanvas === 'function' ? onCanvas : () => {},
    state: null,
    choice: null, // { renderer, reason, gpu }, as the renderer line tells it
    canvas, // the canvas in the stage
    ctx: null, // the painter's context, where the painter draws
    renderer: null, // WebGL2's, where it draws (WEBGL2; WAITING, on its lost context)
    glCanvas: null, // the canvas whose WebGL2 context a restore brings back (WEBGL2, WAITING, LOST)
    restoreTimer: null, // the wait for a restore (WAITING)
    retryAt: 0, // when WebGL2 is tried again (GIVEN_UP), and how many waits came before
    retries: 0,
    trial: null, // WebGL2 drawing off screen while the painter draws (GIVEN_UP)
    scene: {}, // the painter's cache
    watch: makeWatch(),
    fences: makeFences(),
  };
}

function announce(slot, kind, reason, gpu) {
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

// Puts `canvas` in the stage in place of the one there.
function show(slot, canvas) {
  if (slot.canvas === canvas) return;
  if (slot.host) slot.host.replaceChild(canvas, slot.canvas);
  slot.canvas = canvas;
  slot.onCanvas(canvas);
}

// The painter draws on the canvas in the stage, or on a fresh one where that one holds a WebGL2
// context (a canvas holds only one kind).
function usePainter(slot) {
  slot.renderer = null;
  fencesDrop(slot.fences);
  watchReset(slot.watch);
  slot.scene = {};
  if (slot.ctx) return;
  slot.ctx = slot.canvas.getContext('2d', { alpha: false });
  if (!slot.ctx && slot.host) {
    const fresh = slot.win.document.createElement('canvas');
    fresh.id = slot.canvas.id;
    show(slot, fresh);
    slot.ctx = fresh.getContext('2d', { alpha: false });
  }
  // A GPU process reset takes the 2D context's pixels, and so the painter's cached backdrop.
  const painted = slot.canvas;
  const drop = () => {
    if (slot.canvas === painted) slot.scene = {};
  };
  painted.addEventListener('contextlost', drop);
  painted.addEventListener('contextrestored', drop);
}

function stopRestoreWait(slot) {
  if (slot.restoreTimer === null) return;
  slot.win.clearTimeout(slot.restoreTimer);
  slot.restoreTimer = null;
}

function endTrial(slot) {
  const trial = slot.trial;
  slot.trial = null;
  watchReset(slot.watch);
  return trial;
}

// -- The transitions.

// WebGL2 draws on `canvas` with `renderer`, in the stage.
function toWebgl2(slot, canvas, renderer, reason, gpu) {
  stopRestoreWait(slot);
  slot.state = WEBGL2;
  show(slot, canvas);
  slot.glCanvas = canvas;
  slot.renderer = renderer;
  slot.ctx = null;
  slot.scene = {};
  fencesDrop(slot.fences);
  watchReset(slot.watch);
  clockRenderer(slot.clock);
  announce(slot, 'webgl2', reason, gpu);
}

// The context is lost: its renderer's calls draw nothing now, and a restore builds a new one.
function toWaiting(slot) {
  slot.state = WAITING;
  fencesDrop(slot.fences);
  watchReset(slot.watch);
  slot.restoreTimer = slot.win.setTimeout(() => toLost(slot), RESTORE_WAIT_MS);
}

// No restore came in time: the painter draws meanwhile, on a fresh canvas; the lost context is
// left as it is, so the browser may still restore it.
function toLost(slot) {
  slot.restoreTimer = null;
  if (slot.state !== WAITING) return;
  slot.state = LOST;
  usePainter(slot);
  clockRenderer(slot.clock);
  announce(slot, '2d', 'lost context', slot.choice.gpu);
}

// WebGL2 gives way to the painter: GIVEN_UP (tried again at `now` plus the next wait) or PAINTER.
// Only a renderer that drew is released here: one that makeGL refused was released by makeGL.
function giveWay(slot, state, reason, gpu, now) {
  const old = slot.renderer;
  slot.glCanvas = null; // first, so the loss that the release causes is not taken for a new one
  stopRestoreWait(slot);
  slot.state = state;
  usePainter(slot);
  clockRenderer(slot.clock);
  if (state === GIVEN_UP) scheduleRetry(slot, now);
  if (old && typeof old.release === 'function') old.release();
  announce(slot, '2d', reason, gpu);
}

function scheduleRetry(slot, now) {
  const minutes = RETRY_MINUTES[Math.min(slot.retries, RETRY_MINUTES.length - 1)];
  slot.retries += 1;
  slot.retryAt = now + minutes * 60000;
}

// WebGL2 on a fresh canvas that is not shown: it draws beside the painter until it is judged.
function startTrial(slot, now) {
  const canvas = slot.win.document.createElement('canvas');
  canvas.id = slot.canvas.id;
  const said = { forced: false };
  const renderer = tryRenderer(slot.parts.makeGL, canvas, said);
  if (!renderer) {
    scheduleRetry(slot, now);
    return;
  }
  const trial = { canvas, renderer, gpu: renderer.gpu || said.gpu, until: now + TRIAL_MS, lost: false,
    watch: makeWatch(), fences: makeFences() };
  canvas.addEventListener('webglcontextlost', () => {
    trial.lost = true;
  });
  slot.trial = trial;
  watchReset(slot.watch); // the painter's frames carry the trial's cost meanwhile
}

// A trial judged by the GPU alone (the frames carry the painter's cost too): kept if the GPU kept
// up with its frames, else given back and tried again after a longer wait.
function judgeTrial(slot, now, aim) {
  const trial = slot.trial;
  const behind = gpuBehind(trial.fences, trial.renderer, aim);
  const lost = trial.lost || (typeof trial.renderer.lost === 'function' && trial.renderer.lost());
  if (!lost) watchFrame(trial.watch, now, aim, behind);
  if (!lost && now < trial.until) return;
  endTrial(slot);
  if (!lost && watchGpuKeptUp(trial.watch)) {
    // In the stage before this frame is drawn on it: the first picture it shows is this frame's.
    trial.canvas.style.width = slot.canvas.style.width;
    trial.canvas.style.height = slot.canvas.style.height;
    followContext(slot, trial.canvas);
    toWebgl2(slot, trial.canvas, trial.renderer, 'tried again', trial.gpu);
    return;
  }
  if (typeof trial.renderer.release === 'function') trial.renderer.release();
  scheduleRetry(slot, now);
}

// A night lasts hours: a driver reset, a GPU process restart or a sleep and wake may take the
// WebGL2 context away. The renderer is built anew on the restored context, however late it comes,
// unless WebGL2 has been given up meanwhile.
function followContext(slot, canvas) {
  canvas.addEventListener('webglcontextlost', (e) => {
    if (slot.glCanvas !== canvas) return;
    e.preventDefault(); // without it the browser never restores the context
    if (slot.state === WEBGL2) toWaiting(slot);
  });
  canvas.addEventListener('webglcontextrestored', () => {
    if (slot.glCanvas !== canvas || (slot.state !== WAITING && slot.state !== LOST)) return;
    stopRestoreWait(slot);
    // The old renderer's objects went with the lost context; where makeGL refuses the restored one
    // it has released it itself, so there is nothing left to release.
    slot.renderer = null;
    // The restored context may be another GPU's, or the browser's software fallback: the same
    // checks as at the start.
    const said = { forced: slot.forced !== null };
    const renderer = tryRenderer(slot.parts.makeGL, canvas, said);
    if (renderer) toWebgl2(slot, canvas, renderer, 'restored', renderer.gpu || said.gpu);
    else giveWay(slot, PAINTER, said.reason || 'lost context', said.gpu || slot.choice.gpu, 0);
  });
}

// -- What the runner calls.

// Chooses what to draw with and says so.
export function slotStart(slot) {
  if (slot.forced === '2d') {
    slot.state = PAINTER;
    usePainter(slot);
    announce(slot, '2d', 'forced');
    return;
  }
  const said = { forced: slot.forced !== null };
  const canvas = slot.canvas;
  const renderer = tryRenderer(slot.parts.makeGL, canvas, said);
  if (renderer) {
    followContext(slot, canvas);
    toWebgl2(slot, canvas, renderer, slot.forced ? 'forced' : 'default', renderer.gpu || said.gpu);
  } else {
    slot.state = PAINTER;
    usePainter(slot);
    announce(slot, '2d', said.reason || 'no WebGL2', said.gpu);
  }
}

// On every callback: which fences the GPU has passed, the shown renderer's and a trial's.
export function slotPollFences(slot, now) {
  if (slot.renderer && slot.fences.count > 0) fencesPoll(slot.fences, slot.renderer, now);
  if (slot.trial && slot.trial.fences.count > 0) fencesPoll(slot.trial.fences, slot.trial.renderer, now);
}

// Whether the GPU was seen behind since the last drawn frame: a fence unpassed after its deadline,
// or the GPU's own time for a frame, where it can be measured, above the aim.
function gpuBehind(fences, renderer, aim) {
  const behind = fences.behind || (renderer !== null && typeof renderer.gpuTime === 'function' && renderer.gpuTime() > aim);
  fences.behind = false;
  return behind;
}

// Judges the frame about to be drawn at `now`. Frames that come late step to a slower divisor;
// a GPU that is behind does too, and gives way to the painter where even the slowest step cannot
// hold its frames. WebGL2 given up is tried again when its time comes.
export function slotJudge(slot, now) {
  const clock = slot.clock;
  const aim = clock.aim;
  if (slot.trial) judgeTrial(slot, now, aim);
  else if (slot.state === GIVEN_UP && now >= slot.retryAt) startTrial(slot, now);
  const r = slot.renderer;
  const behind = gpuBehind(slot.fences, r, aim);
  if (behind) clockHeld(clock);
  if (slot.forced !== null || slot.trial || slot.state === WAITING || slot.state === STOPPED) return;
  if (r && typeof r.lost === 'function' && r.lost()) return;
  const verdict = watchFrame(slot.watch, now, aim, behind, clock.period > 0);
  if (verdict === NO_VERDICT) return;
  const rate = slot.watch.rate;
  if (verdict === GPU_BEHIND && r) {
    // A GPU behind at this step may keep up at the slowest one, unless its frames already come
    // slower than that step would draw them.
    const slowest = clock.period ? 1000 / (slowestDivisor(clock.period, clock.table) * clock.period) : MIN_RATE;
    if (rate >= 0.9 * slowest && clockSlower(clock, rate, true, now)) return;
    giveWay(slot, GIVEN_UP, 'too slow at ' + rate.toFixed(1) + ' frames/s', slot.choice.gpu, now);
    return;
  }
  clockSlower(clock, rate, false, now);
}

// The device size of the canvas changed: the painter rebuilds its cache for the new size.
export function slotResized(slot) {
  slot.scene = {};
}

// Draws one frame at `t` on the slot's canvas, as it is sized, and a trial's off screen.
export function slotDraw(slot, now, t) {
  const canvas = slot.canvas;
  const aim = slot.clock.aim;
  if (slot.renderer) {
    slot.renderer.draw(canvas.width, canvas.height, t);
    if (slot.forced === null) fencesAdd(slot.fences, slot.renderer, now, aim);
  } else if (slot.ctx) {
    slot.parts.paint(slot.ctx, canvas.width, canvas.height, t, slot.scene);
  }
  const trial = slot.trial;
  if (trial) {
    if (trial.canvas.width !== canvas.width) trial.canvas.width = canvas.width;
    if (trial.canvas.height !== canvas.height) trial.canvas.height = canvas.height;
    trial.renderer.draw(canvas.width, canvas.height, t);
    fencesAdd(trial.fences, trial.renderer, now, aim);
  }
}

// A hidden page gets no frames: the interval across it is no slow frame.
export function slotHidden(slot) {
  watchReset(slot.watch);
  if (slot.trial) watchReset(slot.trial.watch);
}

export function slotStop(slot) {
  stopRestoreWait(slot);
  slot.state = STOPPED;
}
