// Fences behind the last frames drawn with WebGL2, oldest first, asked on every callback without
// waiting: a fence the GPU has still not passed well after its frame says the GPU is behind.

const FENCES = 4;
// A fence unpassed this many aimed intervals after its frame says the GPU is behind.
const GPU_LATE = 1.5;

export function makeFences() {
  return {
    syncs: new Array(FENCES).fill(null),
    at: new Float64Array(FENCES),
    aim: new Float64Array(FENCES),
    first: 0,
    count: 0,
    behind: false, // seen behind since the last drawn frame
  };
}

export function fencesDrop(fences) {
  fences.syncs.fill(null);
  fences.count = 0;
  fences.behind = false;
}

// Which fences `renderer` has passed by `now`. Only a fence seen unpassed after its deadline
// counts: one first seen passed at a callback that itself came late may have passed long before.
export function fencesPoll(fences, renderer, now) {
  while (fences.count > 0) {
    const i = fences.first;
    if (!renderer.fenceDone(fences.syncs[i])) {
      if (now - fences.at[i] > GPU_LATE * fences.aim[i]) fences.behind = true;
      return;
    }
    fences.syncs[i] = null;
    fences.first = (fences.first + 1) % FENCES;
    fences.count -= 1;
  }
}

// A fence behind the frame `renderer` drew at `now`, aimed `aim` ms; none while all are in use.
export function fencesAdd(fences, renderer, now, aim) {
  if (fences.count === FENCES || typeof renderer.fence !== 'function') return;
  const sync = renderer.fence();
  if (!sync) return;
  const i = (fences.first + fences.count) % FENCES;
  fences.syncs[i] = sync;
  fences.at[i] = now;
  fences.aim[i] = aim;
  fences.count += 1;
}
