// The frame-cost watch: whether the drawn frames hold the step they are aimed at, as a verdict over
// many seconds rather than a moment. It tells two things apart: frames that come late (the page's
// callbacks are held, by its own frames or by another program's load), which a slower divisor
// answers, and a GPU seen behind its frames, which another renderer may answer. A night lasts
// hours, so a machine that truly cannot hold the rate may take a quarter of a minute to be found,
// while a sluggish start, a stall or a capped refresh never count as a machine that is too slow.
import { GAP_MS } from './pacing.js';

export const WARM_MS = 5000; // the first frames (start-up, shader compiles, caches) are not judged
export const WINDOW_MS = 2000;
export const WINDOWS = 5; // too-slow windows in a row that give the verdict
// A wait longer than this is a sleep or a suspended page, not a frame: the frames after it warm up
// again. Shorter waits over GAP_MS are left out of the judging, whatever made them.
const SLEEP_MS = 10000;
const LATE = 1.25; // a drawn interval this many aimed intervals long is late
export const LATE_SHARE = 0.75; // of a window's time in late frames (or of its frames GPU-late) that makes it too slow
const AIM_CHANGE = 0.1; // an aim that moves by more than this share is a new refresh

// What a frame's judging gives.
export const NO_VERDICT = 0;
export const FRAMES_LATE = 1; // the frames come late: `watch.rate` frames a second
export const GPU_BEHIND = 2; // the GPU is behind its frames

export function makeWatch() {
  return {
    since: null, // judging starts here; none until the first frame
    aimFrom: 0, // the aim the warm-up began with
    aimKnown: false, // whether that aim was one for a known refresh
    lastDrawn: 0,
    lastAim: 0,
    windowFrom: 0,
    time: 0, // in the window: judged time, late time, frames, GPU-late frames
    lateTime: 0,
    frames: 0,
    gpuLate: 0,
    lateWindows: 0, // windows in a row of late frames
    gpuWindows: 0, // windows in a row with the GPU behind
    runFrames: 0, // frames and time of the windows in a row, of either kind
    runTime: 0,
    judged: 0, // frames and GPU-late frames since the warm-up ended
    judgedGpuLate: 0,
    rate: 0, // the drawn rate of the latest verdict
  };
}

// Forget everything: the next frame starts a warm-up.
export function watchReset(watch) {
  watch.since = null;
}

function warmUp(watch, now, aim, known) {
  watch.since = now + WARM_MS;
  watch.aimFrom = aim;
  watch.aimKnown = known;
  watch.windowFrom = watch.since;
  watch.time = 0;
  watch.lateTime = 0;
  watch.frames = 0;
  watch.gpuLate = 0;
  watch.lateWindows = 0;
  watch.gpuWindows = 0;
  watch.runFrames = 0;
  watch.runTime = 0;
  watch.judged = 0;
  watch.judgedGpuLate = 0;
}

// Closes the window that ends at `now`: gives the verdict of the windows in a row.
function closeWindow(watch, now) {
  const wall = now - watch.windowFrom;
  // A window of mostly left-out waits tells nothing of its frames' intervals.
  const timed = watch.time >= wall / 2;
  const late = timed && watch.lateTime >= LATE_SHARE * watch.time;
  const gpu = watch.frames > 0 && watch.gpuLate >= LATE_SHARE * watch.frames;
  if (timed) watch.lateWindows = late ? watch.lateWindows + 1 : 0;
  watch.gpuWindows = gpu ? watch.gpuWindows + 1 : 0;
  if (late || gpu) {
    watch.runFrames += watch.frames;
    watch.runTime += timed ? watch.time : wall;
  } else if (timed) {
    watch.runFrames = 0;
    watch.runTime = 0;
  }
  watch.windowFrom = now;
  watch.time = 0;
  watch.lateTime = 0;
  watch.frames = 0;
  watch.gpuLate = 0;
  const gpuVerdict = watch.gpuWindows >= WINDOWS;
  if (!gpuVerdict && watch.lateWindows < WINDOWS) return NO_VERDICT;
  watch.rate = (1000 * watch.runFrames) / watch.runTime;
  watch.lateWindows = 0;
  watch.gpuWindows = 0;
  watch.runFrames = 0;
  watch.runTime = 0;
  return gpuVerdict ? GPU_BEHIND : FRAMES_LATE;
}

// One drawn frame at `now` (ms), aimed `aim` ms after the one before; `gpuLate`: the GPU was seen
// behind since the last one; `known`: the aim is for a known refresh, not the target rate's
// interval the clock starts with. Gives NO_VERDICT, or FRAMES_LATE or GPU_BEHIND once enough
// windows in a row show that the frames cannot hold the aim.
export function watchFrame(watch, now, aim, gpuLate, known = true) {
  if (watch.since === null) {
    warmUp(watch, now, aim, known);
    watch.lastDrawn = now;
    watch.lastAim = aim;
    return NO_VERDICT;
  }
  const interval = now - watch.lastDrawn;
  const aimed = Math.max(aim, watch.lastAim); // where the aim changes, the longer one holds
  watch.lastDrawn = now;
  watch.lastAim = aim;
  if (known && !watch.aimKnown) {
    // The refresh learnt during the warm-up is no new aim: a hopeless machine learns it slowly.
    watch.aimFrom = aim;
    watch.aimKnown = true;
  }
  if (interval > SLEEP_MS || Math.abs(aim - watch.aimFrom) > AIM_CHANGE * watch.aimFrom) {
    // After a sleep, or for another refresh (a cap, another monitor): learnt again before frames
    // are judged.
    warmUp(watch, now, aim, known);
    return NO_VERDICT;
  }
  if (now < watch.since) return NO_VERDICT;
  watch.frames += 1;
  watch.judged += 1;
  if (gpuLate) {
    watch.gpuLate += 1;
    watch.judgedGpuLate += 1;
  }
  if (interval <= GAP_MS) {
    watch.time += interval;
    if (interval > LATE * aimed) watch.lateTime += interval;
  }
  if (now - watch.windowFrom < WINDOW_MS) return NO_VERDICT;
  return closeWindow(watch, now);
}

// Whether the frames judged since the warm-up ended found the GPU mostly keeping up.
export function watchGpuKeptUp(watch) {
  return watch.judged > 0 && watch.judgedGpuLate <= (1 - LATE_SHARE) * watch.judged;
}
