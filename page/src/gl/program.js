// Building a shader program, with the compile or link log beside the numbered source on failure.

// The source with its line numbers, as a compiler's log refers to them ("ERROR: 0:12: ...").
export function numberedSource(source) {
  const lines = source.split('\n');
  const width = String(lines.length).length;
  return lines.map((line, i) => String(i + 1).padStart(width) + ': ' + line).join('\n');
}

function compile(gl, program, type, source, what) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = (gl.getShaderInfoLog(shader) || '').trim();
    throw new Error(what + ' shader: ' + log + '\n' + numberedSource(source));
  }
  gl.attachShader(program, shader);
}

// Compiles the vertex source, then the fragment source, links them and maps every active
// uniform's name (an array's without its "[0]") to its location. Throws with the log on failure.
export function glProgram(gl, vs, fs) {
  const program = gl.createProgram();
  compile(gl, program, gl.VERTEX_SHADER, vs, 'vertex');
  compile(gl, program, gl.FRAGMENT_SHADER, fs, 'fragment');
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    throw new Error('link: ' + (gl.getProgramInfoLog(program) || '').trim());
  }
  const u = {};
  const count = gl.getProgramParameter(program, gl.ACTIVE_UNIFORMS);
  for (let i = 0; i < count; i++) {
    const name = gl.getActiveUniform(program, i).name.replace(/\[0\]$/, '');
    u[name] = gl.getUniformLocation(program, name);
  }
  return { program, u };
}
