// The display's gamma ramp, as the host hands it over: tables for the WebGL2 sky, so that it can
// dither in the levels the graphics card can actually show. The canvas painter ignores them.


export const RAMP_FINE = 2048;

// Written only by setRamp: tables first, then the version, so a frame never sees a mix.
export const rampState = { version: 0, tables: null };

// Any array-like of 256 finite numbers: a plain array from JSON, or a typed array such as a
// Uint16Array of the driver's own values.
function isChannel(c) {
  if (!c || typeof c !== 'object' || c.length !== 256) return false;
  for (let m = 0; m < 256; m++) if (typeof c[m] !== 'number' || !Number.isFinite(c[m])) return false;
  return true;
}

export function setRamp(ramp) {
  let tables = null;
  if (ramp && isChannel(ramp.r) && isChannel(ramp.g) && isChannel(ramp.b)) {
    const channels = [ramp.r, ramp.g, ramp.b];
    let identity = true;
    for (let k = 0; k < 3 && identity; k++) {
      for (let m = 0; m < 256; m++) {
        if (Math.abs(channels[k][m] - 257 * m) > 128) { identity = false; break; }
      }
    }
    if (!identity) tables = rampTables(channels);
  }
  rampState.tables = tables;
  rampState.version += 1;
}

export function rampTables(channels) {
  const curve = new Float32Array(256 * 4);
  const nearest = new Float32Array(RAMP_FINE * 4);
  const spacing = new Float32Array(RAMP_FINE * 4);
  const shown = new Float32Array(256 * 4); // the level each code shows: what the dither decides between
  const low = new Float32Array(3); // the lowest level each channel can show: nothing dithers below it
  const black = new Float32Array(3); // the code of that level, divided by 255: where no light falls
  for (let k = 0; k < 3; k++) {
    const entries = channels[k];
    const raw = new Float64Array(256);
    for (let m = 0; m < 256; m++) raw[m] = Math.min(255, Math.max(0, entries[m] / 257));

    // Ramps are often kept in whole 8-bit steps; smooth the lift (raw - code) with a Gaussian that
    // narrows to nothing at the ends, so black stays black and white stays white.
    for (let m = 0; m < 256; m++) {
      const sigma = Math.min(4, m / 2, (255 - m) / 2);
      let smooth = raw[m];
      if (sigma >= 0.5) {
        const reach = Math.ceil(3 * sigma);
        let sum = 0;
        let weights = 0;
        for (let d = -reach; d <= reach; d++) {
          const n = m + d;
          if (n < 0 || n > 255) continue;
          const wgt = Math.exp(-(d * d) / (2 * sigma * sigma));
          sum += wgt * (raw[n] - n);
          weights += wgt;
        }
        smooth = Math.min(255, Math.max(0, m + sum / weights));
      }
      curve[m * 4 + k] = smooth;
    }

    // Reachable levels, each represented by the code whose raw level is closest (lowest on a tie).
    const codeOf = new Map();
    for (let m = 0; m < 256; m++) {
      const level = Math.floor(raw[m] + 0.5);
      shown[m * 4 + k] = level;
      const held = codeOf.get(level);
      if (held === undefined || Math.abs(raw[m] - level) < Math.abs(raw[held] - level)) codeOf.set(level, m);
    }
    const levels = Array.from(codeOf.keys()).sort((p, q) => p - q);
    const codes = levels.map((level) => codeOf.get(level));
    const last = levels.length - 1;
    low[k] = levels[0];
    black[k] = codes[0] / 255;

    let j = 0;
    for (let i = 0; i < RAMP_FINE; i++) {
      const v = i * 255 / (RAMP_FINE - 1);
      while (j + 1 <= last && levels[j + 1] <= v) j++;
      const lo = j;
      const hi = Math.min(j + 1, last);
      const pick = hi !== lo && levels[hi] - v < v - levels[lo] ? hi : lo;
      nearest[i * 4 + k] = codes[pick] / 255;
      let gap;
      if (hi !== lo) gap = levels[hi] - levels[lo];
      else gap = last > 0 ? levels[last] - levels[last - 1] : 1;
      spacing[i * 4 + k] = Math.max(1, gap);
    }
  }
  return { curve, nearest, spacing, shown, low, black };
}
