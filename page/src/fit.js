// The canvas fit: the backing store in device pixels and the CSS size of the stage, checked before
// every drawn frame and changed only when they differ (a new size clears the canvas).

export function makeFit(win, host) {
  return { win, host, exact: null, canvas: null, observer: null };
}

// Where the browser reports the canvas's exact size in device pixels, the backing store takes it,
// so that every canvas pixel is one screen pixel at any scale (the dither is not resampled).
export function fitObserve(fit, canvas) {
  fit.exact = null;
  fit.canvas = canvas;
  if (typeof fit.win.ResizeObserver !== 'function') return;
  try {
    if (!fit.observer) {
      fit.observer = new fit.win.ResizeObserver((entries) => {
        const entry = entries[entries.length - 1];
        const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        if (box && entry.target === fit.canvas) fit.exact = [box.inlineSize, box.blockSize];
      });
    }
    fit.observer.disconnect();
    fit.observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch (e) {
    fit.observer = null; // no such box here: the rounding serves
  }
}

export function fitStop(fit) {
  if (fit.observer) fit.observer.disconnect();
}

// Brings `canvas` to the stage's size; gives whether its device size changed.
export function fitCanvas(fit, canvas) {
  const host = fit.host;
  const ratio = fit.win.devicePixelRatio || 1;
  const cssW = host.clientWidth;
  const cssH = host.clientHeight;
  let pw = Math.max(1, Math.round(cssW * ratio));
  let ph = Math.max(1, Math.round(cssH * ratio));
  // A report within a pixel of the CSS size at this ratio is the canvas as it is laid out now;
  // one further off is of an earlier size or scale.
  const exact = fit.exact;
  if (exact && exact[0] >= 1 && exact[1] >= 1 && Math.abs(exact[0] - cssW * ratio) < 1 &&
      Math.abs(exact[1] - cssH * ratio) < 1) {
    pw = exact[0];
    ph = exact[1];
  }
  let changed = false;
  if (canvas.width !== pw || canvas.height !== ph) {
    canvas.width = pw;
    canvas.height = ph;
    changed = true;
  }
  // A new ratio with a new CSS size (a zoom, a monitor's scale) may keep the device size: the CSS
  // size is refitted on its own, or the canvas would show a part of the night, or too much.
  const styleW = cssW + 'px';
  const styleH = cssH + 'px';
  if (canvas.style.width !== styleW) canvas.style.width = styleW;
  if (canvas.style.height !== styleH) canvas.style.height = styleH;
  return changed;
}
