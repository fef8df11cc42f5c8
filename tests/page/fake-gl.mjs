// A recording stand-in for a WebGL2 context: every call is logged in order with its arguments,
// objects are plain records, and a program reports as active uniforms what its sources declare.
// A method it does not know is missing, as on a real context.
// Options: failCompile(source) says which shader sources do not compile; floatBuffer offers
// drawingBufferStorage and EXT_color_buffer_float; storageThrows makes drawingBufferStorage fail
// with a throw, storageRefused with a GL error (as Chromium does for a context without alpha).

const CONSTANTS = {
  VERTEX_SHADER: 0x8b31, FRAGMENT_SHADER: 0x8b30, COMPILE_STATUS: 0x8b81, LINK_STATUS: 0x8b82,
  ACTIVE_UNIFORMS: 0x8b86, ARRAY_BUFFER: 0x8892, STATIC_DRAW: 0x88e4, DYNAMIC_DRAW: 0x88e8, FLOAT: 0x1406,
  TEXTURE_2D: 0x0de1, TEXTURE0: 0x84c0, TEXTURE1: 0x84c1, TEXTURE2: 0x84c2, TEXTURE3: 0x84c3,
  TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800, TEXTURE_WRAP_S: 0x2802, TEXTURE_WRAP_T: 0x2803,
  NEAREST: 0x2600, CLAMP_TO_EDGE: 0x812f, RG32F: 0x8230, RG: 0x8227, RGBA32F: 0x8814, RGBA: 0x1908,
  RGBA16F: 0x881a, RGBA8: 0x8058, NO_ERROR: 0, INVALID_OPERATION: 0x0502, BLEND: 0x0be2, ONE: 1, ONE_MINUS_SRC_ALPHA: 0x0303, TRIANGLE_STRIP: 0x0005,
};

// The uniforms a GLSL source declares, as a program reports them (arrays with "[0]").
function declaredUniforms(source) {
  return [...source.matchAll(/^\s*uniform\s+\w+\s+(\w+)\s*(\[\d+\])?\s*;/gm)].map((m) => m[1] + (m[2] ? '[0]' : ''));
}

export function makeFakeGL({ failCompile = () => false, floatBuffer = true, storageThrows = false,
  storageRefused = false, quiet = false } = {}) {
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
    createTexture: () => object('texture'),
    getExtension: (name) => (floatBuffer && name === 'EXT_color_buffer_float' ? {} : null),
    isContextLost: () => false,
    drawingBufferFormat: CONSTANTS.RGBA8,
    errors: [],
    getError: () => (gl.errors.length ? gl.errors.shift() : CONSTANTS.NO_ERROR),
  };
  const NO_RESULT = ['compileShader', 'linkProgram', 'bindBuffer', 'bufferData', 'bufferSubData',
    'enableVertexAttribArray', 'vertexAttribPointer', 'vertexAttribDivisor', 'bindVertexArray', 'bindTexture',
    'texParameteri', 'texImage2D', 'activeTexture', 'useProgram', 'uniform1f', 'uniform1i', 'uniform2f',
    'uniform3f', 'uniform3fv', 'uniform4f', 'uniform4fv', 'drawArrays', 'drawArraysInstanced', 'enable',
    'disable', 'blendFunc', 'viewport'];
  for (const name of NO_RESULT) gl[name] = () => undefined;
  if (floatBuffer) {
    gl.drawingBufferStorage = (...args) => {
      if (storageThrows) throw new Error('format not supported');
      if (storageRefused) {
        gl.errors.push(CONSTANTS.INVALID_OPERATION);
        return undefined;
      }
      gl.drawingBufferFormat = args[0];
      return args;
    };
  }
  if (quiet) return gl; // nothing recorded: for counting what the page itself makes
  // Every method call is recorded before it is answered.
  return new Proxy(gl, {
    get(target, prop) {
      const value = target[prop];
      if (typeof value !== 'function' || prop === 'calls') return value;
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
