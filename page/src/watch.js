// The frame-cost watcher: whether the drawn frames hold the rate the runner aims for, judged over
// a window of a couple of seconds with margins, so that one slow frame, a stall or the first
// frames' set-up never count as a machine that is too slow.
import { GAP_MS } from './pacing.js';

export const WARM_MS = 1000; // the first frames (shader compiles, caches) are not judged
export const WINDOW_MS = 2000;
const LATE = 1.25; // a drawn interval this many aimed intervals long is late
const LATE_SHARE = 0.75; // of the window's time, in late frames, that says "too slow"
const SAMPLES = 1024; // room for every refresh of a 2 s window at 500 Hz

export function makeWatch() {
  const at = new Float64Array(SAMPLES);
  const weight = new Float64Array(SAMPLES);
  const late = new Uint8Array(SAMPLES);
  let first = 0;
  let size = 0;
  let lateTime = 0;
  let time = 0;
  let since = null; // judging starts here
  let lastDrawn = 0;
  let lastAim = 0;
  let stalled = false;

  function reset() {
    first = 0;
    size = 0;
    lateTime = 0;
    time = 0;
    since = null;
    stalled = false;
  }

  function push(now, interval, isLate) {
    if (size === SAMPLES) drop();
    const i = (first + size) % SAMPLES;
    at[i] = now;
    weight[i] = interval;
    late[i] = isLate ? 1 : 0;
    size++;
    time += interval;
    if (isLate) lateTime += interval;
  }

  function drop() {
    time -= weight[first];
    if (late[first]) lateTime -= weight[first];
    first = (first + 1) % SAMPLES;
    size--;
  }

  // One drawn frame at `now` (ms), aimed `aim` ms after the one before; `gpuLate`: the GPU was
  // seen behind since the last one. Gives the drawn rate in frames a second when the window shows
  // that the frames cannot hold the rate, else 0.
  function drawn(now, aim, gpuLate) {
    if (since === null) {
      since = now + WARM_MS;
      lastDrawn = now;
      lastAim = aim;
      return 0;
    }
    const interval = now - lastDrawn;
    const aimed = Math.max(aim, lastAim); // a shooting star's start or end: the longer aim holds
    lastDrawn = now;
    lastAim = aim;
    if (interval > GAP_MS && !stalled) {
      // A lone long wait is a stall (a sleep, a busy moment): the frames after it warm up again.
      // A second one in a row is a machine this slow.
      stalled = true;
      since = now + WARM_MS;
      return 0;
    }
    stalled = interval > GAP_MS;
    if (now < since) return 0;
    push(now, interval, gpuLate || interval > LATE * aimed);
    while (size > 0 && at[first] <= now - WINDOW_MS) drop();
    if (now - since < WINDOW_MS || size === 0 || lateTime < LATE_SHARE * time) return 0;
    return (1000 * size) / time;
  }

  return { drawn, reset };
}
