// The WebGL2 renderer: the context (gl/context.js), its programs (gl/programs.js), what they read
// (gl/buffers.js), the slow light's texture (gl/light.js) and the frame (gl/passes.js), with what
// the slot asks of the GPU (gl/gpu.js).
import { root } from '../root.js';
import { openContext, releaseContext, contextLost } from './context.js';
import { makePrograms } from './programs.js';
import { makeBuffers } from './buffers.js';
import { makeLight } from './light.js';
import { makeFrame, drawFrame } from './passes.js';
import { gpuFence, fenceDone, gpuTimer } from './gpu.js';

// The renderer for `canvas`, or null where WebGL2 is refused, draws in software, or its programs
// cannot be built. `choice` (optional): `forced` takes any context the browser gives; the GPU's
// name is written to its `gpu`, and why there is no renderer to its `reason`. A context given up
// here is released here, once.
export function makeGL(canvas, choice) {
  const said = choice || {};
  const gl = openContext(canvas, said);
  if (!gl) return null;
  const light = makeLight(gl);
  let programs;
  try {
    programs = makePrograms(gl, light !== null);
  } catch (e) {
    if (root.console) root.console.warn('Orvessa Night: WebGL2 shaders failed', e);
    releaseContext(gl);
    said.reason = 'shaders failed';
    return null;
  }
  const frame = makeFrame(gl, programs, makeBuffers(gl, programs), light);
  const draw = (pw, ph, t) => drawFrame(frame, pw, ph, t);

  const timer = gpuTimer(gl);
  function timedDraw(pw, ph, t) {
    timer.begin();
    try {
      draw(pw, ph, t);
    } finally {
      timer.end();
    }
  }

  return {
    draw: timer ? timedDraw : draw,
    lost: () => contextLost(gl),
    gpuTime: () => (timer ? timer.take() : -1),
    gpu: said.gpu,
    fence: () => gpuFence(gl),
    fenceDone: (sync) => fenceDone(gl, sync),
    release: () => releaseContext(gl),
  };
}
