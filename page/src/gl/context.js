// The WebGL2 context of the night canvas: asked for, refused where it would draw in software,
// given back when the renderer is given up, and whether it has been lost.
import { rendererName, isSoftware } from './gpu.js';

// No alpha channel and nothing kept between frames: every frame paints the whole canvas, and the
// compositor can take the canvas as opaque. The browser may refuse a context it knows to be slow
// (its own software fallback), unless forced.
const FORCED = Object.freeze({
  alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: true,
  preserveDrawingBuffer: false, powerPreference: 'low-power',
});
const ATTRIBUTES = Object.freeze({ ...FORCED, failIfMajorPerformanceCaveat: true });

// The context for `canvas`, or null. `said.forced` takes any context the browser gives; the GPU's
// name is written to `said.gpu`, and why there is none to `said.reason`. A context refused here
// is released here.
export function openContext(canvas, said) {
  let gl = null;
  try {
    gl = canvas.getContext('webgl2', said.forced ? FORCED : ATTRIBUTES);
  } catch (e) {
    gl = null;
  }
  if (!gl) {
    said.reason = 'refused by the browser';
    return null;
  }
  said.gpu = rendererName(gl);
  if (!said.forced && isSoftware(said.gpu)) {
    releaseContext(gl);
    said.reason = 'software rasteriser by name';
    return null;
  }
  return gl;
}

// Frees the context now rather than when the canvas is collected, so no second one lingers.
export function releaseContext(gl) {
  try {
    const lose = gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
  } catch (e) {
    // nothing more to give back
  }
}

export function contextLost(gl) {
  return gl.isContextLost();
}
