// What the page learns of the GPU behind a WebGL2 context: the renderer's name, whether that names
// a software rasteriser, whether the GPU has finished a frame, and how long a frame took it.

// Rasterisers that draw on the CPU: Chromium's SwiftShader, Windows' Basic Render Driver (WARP),
// Mesa's llvmpipe, lavapipe and softpipe, and whatever calls itself software.
const SOFTWARE = /swiftshader|basic render driver|\bwarp\b|llvmpipe|lavapipe|softpipe|software/i;

const UNMASKED_RENDERER = 0x9246; // WEBGL_debug_renderer_info's UNMASKED_RENDERER_WEBGL

export function isSoftware(name) {
  return typeof name === 'string' && SOFTWARE.test(name);
}

// The unmasked renderer string where the browser offers it, else the plain one (often generic).
export function rendererName(gl) {
  try {
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL || UNMASKED_RENDERER : gl.RENDERER);
    return typeof name === 'string' ? name : '';
  } catch (e) {
    return '';
  }
}

// A fence behind the frame just drawn, or null where the context has none.
export function gpuFence(gl) {
  if (typeof gl.fenceSync !== 'function') return null;
  try {
    return gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0) || null;
  } catch (e) {
    return null;
  }
}

// Whether the GPU has passed `sync`, asked without waiting; a passed fence is deleted. A context
// that is lost counts as done, so a loss never reads as a slow GPU.
export function fenceDone(gl, sync) {
  try {
    if (gl.isContextLost() || gl.getSyncParameter(sync, gl.SYNC_STATUS) === gl.SIGNALED) {
      gl.deleteSync(sync);
      return true;
    }
    return false;
  } catch (e) {
    return true;
  }
}

// The GPU's own time for each frame, where the timer-query extension exists (null elsewhere):
// begin() and end() around a frame, take() the milliseconds of the latest frame measured since
// the last take, or -1. Results are read only once available, never waited for.
export function gpuTimer(gl) {
  let ext = null;
  try {
    ext = gl.getExtension('EXT_disjoint_timer_query_webgl2');
  } catch (e) {
    ext = null;
  }
  if (!ext || typeof gl.createQuery !== 'function') return null;
  const pending = [];
  let open = null;
  let latest = -1;
  return {
    begin() {
      if (open || pending.length >= 4) return;
      open = gl.createQuery();
      if (open) gl.beginQuery(ext.TIME_ELAPSED_EXT, open);
    },
    end() {
      if (!open) return;
      gl.endQuery(ext.TIME_ELAPSED_EXT);
      pending.push(open);
      open = null;
    },
    take() {
      while (pending.length > 0 && gl.getQueryParameter(pending[0], gl.QUERY_RESULT_AVAILABLE)) {
        const query = pending.shift();
        // A disjoint operation (a power change, a reset) makes the result meaningless.
        if (!gl.getParameter(ext.GPU_DISJOINT_EXT)) latest = gl.getQueryParameter(query, gl.QUERY_RESULT) / 1e6;
        gl.deleteQuery(query);
      }
      const ms = latest;
      latest = -1;
      return ms;
    },
  };
}
