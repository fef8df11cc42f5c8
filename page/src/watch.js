// The frame-cost watch: whether the drawn frames hold the step they are aimed at, as a verdict over
// many seconds rather than a moment. A night lasts hours, so a machine that truly cannot hold the
// rate may take a quarter of a minute to be found, while another program's load, a sluggish start,
// a stall or a capped refresh never count as a machine that is too slow.
import { GAP_MS } from './pacing.js';

export const WARM_MS = 5000; // the first frames (start-up, shader compiles, caches) are not judged
export const WINDOW_MS = 2000;
export const WINDOWS = 5; // too-slow windows in a row that give the verdict
const LATE = 1.25; // a drawn interval this many aimed intervals long is late
const LATE_SHARE = 0.75; // of a window's time, in late frames, that makes it too slow
const AIM_CHANGE = 0.1; // an aim that moves by more than this share is a new refresh

export function makeWatch() {
  const watch = {
    since: null, // judging starts here; none until the first frame
    aimFrom: 0, // the aim the warm-up began with
    lastDrawn: 0,
    lastAim: 0,
    stalled: false,
    windowFrom: 0,
    time: 0, // in the window: drawn time, late time, frames
    lateTime: 0,
    frames: 0,
    slowWindows: 0, // too-slow windows in a row, with their time and frames
    slowTime: 0,
    slowFrames: 0,
  };
  return watch;
}

// Forget everything: the next frame starts a warm-up.
export function watchReset(watch) {
  watch.since = null;
  watch.stalled = false;
}

function warmUp(watch, now, aim) {
  watch.since = now + WARM_MS;
  watch.aimFrom = aim;
  watch.windowFrom = watch.since;
  watch.time = 0;
  watch.lateTime = 0;
  watch.frames = 0;
  watch.slowWindows = 0;
  watch.slowTime = 0;
  watch.slowFrames = 0;
}

// One drawn frame at `now` (ms), aimed `aim` ms after the one before; `gpuLate`: the GPU was seen
// behind since the last one. Gives the drawn rate in frames a second once enough windows in a row
// show that the frames cannot hold the aim, else 0.
export function watchFrame(watch, now, aim, gpuLate) {
  if (watch.since === null) {
    warmUp(watch, now, aim);
    watch.lastDrawn = now;
    watch.lastAim = aim;
    return 0;
  }
  const interval = now - watch.lastDrawn;
  const aimed = Math.max(aim, watch.lastAim); // where the aim changes, the longer one holds
  watch.lastDrawn = now;
  watch.lastAim = aim;
  if (interval > GAP_MS && !watch.stalled) {
    // A lone long wait is a stall (a sleep, a busy moment): the frames after it warm up again.
    // A second one in a row is a machine this slow.
    watch.stalled = true;
    warmUp(watch, now, aim);
    return 0;
  }
  watch.stalled = interval > GAP_MS;
  if (Math.abs(aim - watch.aimFrom) > AIM_CHANGE * watch.aimFrom) {
    // Another refresh (a cap, another monitor): learnt again before frames are judged against it.
    warmUp(watch, now, aim);
    return 0;
  }
  if (now < watch.since) return 0;
  watch.time += interval;
  watch.frames += 1;
  if (gpuLate || interval > LATE * aimed) watch.lateTime += interval;
  if (now - watch.windowFrom < WINDOW_MS) return 0;

  if (watch.lateTime >= LATE_SHARE * watch.time) {
    watch.slowWindows += 1;
    watch.slowTime += watch.time;
    watch.slowFrames += watch.frames;
  } else {
    watch.slowWindows = 0;
    watch.slowTime = 0;
    watch.slowFrames = 0;
  }
  watch.windowFrom = now;
  watch.time = 0;
  watch.lateTime = 0;
  watch.frames = 0;
  if (watch.slowWindows < WINDOWS) return 0;
  return (1000 * watch.slowFrames) / watch.slowTime;
}
