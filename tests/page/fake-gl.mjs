// A recording stand-in for a WebGL2 context: every call is logged in order with its arguments,
// objects are plain records, and a program reports as active uniforms what its sources declare
// (in the parts their #ifdef lines keep). A method it does not know is missing, as on a real
// context.
// Options: failCompile(source) says which shader sources do not compile; floatBuffer offers
// EXT_color_buffer_float, and floatIncomplete(width, height) says at which sizes a framebuffer on a
// half-float texture is incomplete all the same; quiet records nothing. drawingBufferStorage is
// there, as in Chromium, and refuses with a GL error, as Chromium does for a context without alpha.
// unmasked is the name WEBGL_debug_renderer_info gives (null: the extension is missing, the name
// masked) and renderer the plain RENDERER; latency(), where given, is how many ms after its
// creation a fence is passed, on the clock now() (ms).
// WEBGL_lose_context's loseContext marks the context lost (and counts in `released`).
// elapsed(), where given, offers EXT_disjoint_timer_query_webgl2 whose queries report that many
// ms, available at once; disjoint() says whether the GPU reports a disjoint operation.

const CONSTANTS = {
  VERTEX_SHADER: 0x8b31, FRAGMENT_SHADER: 0x8b30, COMPILE_STATUS: 0x8b81, LINK_STATUS: 0x8b82,
  ACTIVE_UNIFORMS: 0x8b86, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88e4, DYNAMIC_DRAW: 0x88e8, FLOAT: 0x1406,
  TEXTURE_2D: 0x0de1, TEXTURE0: 0x84c0, TEXTURE1: 0x84c1, TEXTURE2: 0x84c2, TEXTURE3: 0x84c3,
  TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800, TEXTURE_WRAP_S: 0x2802, TEXTURE_WRAP_T: 0x2803,
  TEXTURE4: 0x84c4, TEXTURE5: 0x84c5,
  NEAREST: 0x2600, CLAMP_TO_EDGE: 0x812f, RG32F: 0x8230, RG: 0x8227, RGBA32F: 0x8814, RGBA: 0x1908,
  RGBA16F: 0x881a, RGBA8: 0x8058, HALF_FLOAT: 0x140b, NO_ERROR: 0, INVALID_OPERATION: 0x0502, BLEND: 0x0be2,
  SCISSOR_TEST: 0x0c11, ONE: 1, ONE_MINUS_SRC_ALPHA: 0x0303, TRIANGLE_STRIP: 0x0005, POINTS: 0x0000,
  FRAMEBUFFER: 0x8d40, COLOR_ATTACHMENT0: 0x8ce0, FRAMEBUFFER_COMPLETE: 0x8cd5,
  FRAMEBUFFER_INCOMPLETE_ATTACHMENT: 0x8cd6, MAX_VIEWPORT_DIMS: 0x0d3a, COLOR_BUFFER_BIT: 0x4000,
};

// The lines of a GLSL source that its #define, #ifdef, #ifndef, #else and #endif lines keep.
function preprocessed(source) {
  const defined = new Set();
  const keeping = [true];
  const kept = [];
  for (const line of source.split('\n')) {
    const [directive, name] = line.trim().split(/\s+/);
    if (directive === '#ifdef' || directive === '#ifndef') {
      keeping.push(keeping.at(-1) && defined.has(name) === (directive === '#ifdef'));
    } else if (directive === '#else') {
      const outer = keeping.at(-2);
      keeping.push(outer && !keeping.pop());
    } else if (directive === '#endif') {
      keeping.pop();
    } else if (keeping.at(-1)) {
      if (directive === '#define') defined.add(name);
      kept.push(line);
    }
  }
  return kept.join('\n');
}

// The uniforms a GLSL source declares, as a program reports them (arrays with "[0]").
function declaredUniforms(source) {
  return [...preprocessed(source).matchAll(/^\s*uniform\s+\w+\s+(\w+)\s*(\[\w+\])?\s*;/gm)]
    .map((m) => m[1] + (m[2] ? '[0]' : ''));
}

const UNMASKED_RENDERER_WEBGL = 0x9246;
const RENDERER = 0x1f01;
const TIMER = Object.freeze({ TIME_ELAPSED_EXT: 0x88bf, GPU_DISJOINT_EXT: 0x8fbb });

export function makeFakeGL({ failCompile = () => false, floatBuffer = true, floatIncomplete = () => false, quiet = false,
  unmasked = 'ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)', renderer = 'WebKit WebGL',
  latency = null, now = () => 0, elapsed = null, disjoint = () => false } = {}) {
  const log = [];
  let next = 1;
  const object = (kind, extra = {}) => ({ kind, id: next++, ...extra });
  const gl = {
    ...CONSTANTS,
    log,
    calls: (name) => log.filter((e) => e[0] === name),
    createShader: (type) => object('shader', { type, source: '' }),
    shaderSource(shader, source) { shader.source = source; },
    getShaderParameter: (shader) => !failCompile(shader.source),
    getShaderInfoLog: () => "ERROR: 0:3: 'oops' : syntax error\n",
    createProgram: () => object('program', { shaders: [] }),
    attachShader(program, shader) { program.shaders.push(shader); },
    getProgramParameter(program, what) {
      if (what === CONSTANTS.LINK_STATUS) return true;
      program.uniforms = program.shaders.flatMap((s) => declaredUniforms(s.source));
      return new Set(program.uniforms).size;
    },
    getActiveUniform: (program, i) => ({ name: [...new Set(program.uniforms)][i] }),
    getUniformLocation: (program, name) => ({ program, name }),
    getAttribLocation: (program, name) => ['aCorner', 'aStar', 'aColor'].indexOf(name),
    createBuffer: () => object('buffer'),
    createVertexArray: () => object('vao'),
    createTexture: () => object('texture', { width: 0, height: 0, format: 0 }),
    createFramebuffer: () => object('framebuffer', { texture: null }),
    bindTexture(target, texture) { gl.boundTexture = texture; },
    texImage2D(target, level, format, width, height) {
      Object.assign(gl.boundTexture || {}, { format, width, height });
    },
    bindFramebuffer(target, framebuffer) { gl.boundFramebuffer = framebuffer; },
    framebufferTexture2D(target, attachment, textarget, texture) { gl.boundFramebuffer.texture = texture; },
    checkFramebufferStatus() {
      if (gl.lostContext) return 0; // as a lost context answers everything
      const t = gl.boundFramebuffer && gl.boundFramebuffer.texture;
      return t && t.format === CONSTANTS.RGBA16F && floatBuffer && !floatIncomplete(t.width, t.height)
        ? CONSTANTS.FRAMEBUFFER_COMPLETE : CONSTANTS.FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    },
    boundTexture: null,
    boundFramebuffer: null,
    getExtension(name) {
      if (name === 'EXT_color_buffer_float') return floatBuffer ? {} : null;
      if (name === 'WEBGL_debug_renderer_info') return unmasked === null ? null : { UNMASKED_RENDERER_WEBGL };
      if (name === 'WEBGL_lose_context') return { loseContext: () => { gl.lostContext = true; gl.released += 1; } };
      if (name === 'EXT_disjoint_timer_query_webgl2' && elapsed) return TIMER;
      return null;
    },
    getParameter(what) {
      if (what === TIMER.GPU_DISJOINT_EXT) return disjoint();
      if (what === UNMASKED_RENDERER_WEBGL && unmasked !== null) return unmasked;
      if (what === RENDERER) return renderer;
      if (what === CONSTANTS.MAX_VIEWPORT_DIMS) return new Int32Array([16384, 16384]);
      return null;
    },
    RENDERER,
    lostContext: false,
    released: 0,
    isContextLost: () => gl.lostContext,
    drawingBufferFormat: CONSTANTS.RGBA8,
    errors: [],
    getError: () => (gl.errors.length ? gl.errors.shift() : CONSTANTS.NO_ERROR),
  };
  if (elapsed) {
    Object.assign(gl, {
      QUERY_RESULT: 0x8866, QUERY_RESULT_AVAILABLE: 0x8867,
      queries: [],
      createQuery() {
        const query = object('query', { deleted: false });
        gl.queries.push(query);
        return query;
      },
      beginQuery() {},
      endQuery() {},
      getQueryParameter: (query, what) => (what === gl.QUERY_RESULT ? elapsed() * 1e6 : true),
      deleteQuery(query) { query.deleted = true; },
    });
  }
  if (latency) {
    Object.assign(gl, {
      SYNC_GPU_COMMANDS_COMPLETE: 0x9117, SYNC_STATUS: 0x9114, SIGNALED: 0x9119, UNSIGNALED: 0x9118,
      fences: [],
      fenceSync() {
        const sync = object('sync', { at: now(), deleted: false });
        gl.fences.push(sync);
        return sync;
      },
      getSyncParameter: (sync) => (now() - sync.at >= latency() ? gl.SIGNALED : gl.UNSIGNALED),
      deleteSync(sync) { sync.deleted = true; },
    });
  }
  const NO_RESULT = ['compileShader', 'linkProgram', 'bindBuffer', 'bufferData', 'bufferSubData',
    'enableVertexAttribArray', 'vertexAttribPointer', 'vertexAttribDivisor', 'bindVertexArray',
    'texParameteri', 'activeTexture', 'useProgram', 'uniform1f', 'uniform1fv', 'uniform1i', 'uniform2f',
    'uniform3f', 'uniform3fv', 'uniform3iv', 'uniform4f', 'uniform4fv', 'drawArrays', 'drawArraysInstanced', 'enable',
    'disable', 'blendFunc', 'viewport', 'scissor', 'colorMask', 'clearColor', 'clear'];
  for (const name of NO_RESULT) gl[name] = () => undefined;
  gl.drawingBufferStorage = () => {
    gl.errors.push(CONSTANTS.INVALID_OPERATION);
  };
  if (quiet) return gl; // nothing recorded: for counting what the page itself makes
  // Every method call is recorded before it is answered.
  return new Proxy(gl, {
    get(target, prop) {
      const value = target[prop];
      if (typeof value !== 'function' || prop === 'calls' || prop === 'isContextLost') return value;
      return (...args) => {
        log.push([prop, ...args]);
        return value(...args);
      };
    },
  });
}

// The uniform values set through a location of `name`, in the order they were set.
export function uniformSets(gl, name) {
  return gl.log.filter((e) => /^uniform/.test(e[0]) && e[1] && e[1].name === name).map((e) => e.slice(2));
}

// Every draw and clear in the log, with the state it ran in: `what` the program's name (`names`
// maps a fragment shader's source to it) or "clear", the primitive, the count, whether blending
// was on, the target ("light" for a framebuffer, "canvas" for none), the scissor rectangle while
// the test was on (else null), the colour mask, the viewport and the frame's time `t` where the
// caller marks frames with gl.log.push(['frame', t]).
export function drawsOf(gl, names) {
  const state = { program: null, blend: false, framebuffer: null, scissorOn: false, scissor: null,
    mask: [true, true, true, true], viewport: null, t: null };
  const out = [];
  for (const [name, ...a] of gl.log) {
    if (name === 'frame') state.t = a[0];
    else if (name === 'useProgram') state.program = a[0];
    else if (name === 'enable' || name === 'disable') {
      if (a[0] === gl.BLEND) state.blend = name === 'enable';
      if (a[0] === gl.SCISSOR_TEST) state.scissorOn = name === 'enable';
    } else if (name === 'bindFramebuffer') state.framebuffer = a[1];
    else if (name === 'scissor') state.scissor = a;
    else if (name === 'colorMask') state.mask = a;
    else if (name === 'viewport') state.viewport = a;
    else if (name === 'drawArrays' || name === 'clear') {
      const fragment = state.program && state.program.shaders.find((s) => s.type === gl.FRAGMENT_SHADER);
      out.push({
        what: name === 'clear' ? 'clear' : names.get(fragment.source) || 'unknown',
        mode: name === 'clear' ? null : a[0],
        count: name === 'clear' ? 0 : a[2],
        blend: state.blend,
        target: state.framebuffer ? 'light' : 'canvas',
        scissor: state.scissorOn ? state.scissor : null,
        mask: state.mask.map(Boolean),
        viewport: state.viewport,
        t: state.t,
      });
    }
  }
  return out;
}
