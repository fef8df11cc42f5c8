// The dithered full-screen pass's page: the night runner (pacing and sizing as the night does,
// WebGL2 forced) with a renderer that draws one full-screen quad a frame, every pixel shaded with
// the sky's own dither (its hash, its noise and its output, taken from the shipped shader) over a
// soft light that falls on every pixel, into the same kind of drawing buffer as the night's. On a
// software rasteriser it stands in for the GPU work that no WebGL2 frame can go below.
import { root } from '../../page/src/root.js';
import { startWith } from '../../page/src/runner.js';
import { REF_HEIGHT } from '../../page/src/model.js';
import { glProgram } from '../../page/src/gl/program.js';
import { rendererName } from '../../page/src/gl/gpu.js';
import { GL_VERTEX, GL_COMMON } from '../../page/src/gl/shaders.js';
import SKY from '../../page/src/gl/sky.frag';

// The sky's own hash, noise and output without a ramp (the bench loads none), cut from its source.
function piece(from, to) {
  const a = SKY.indexOf(from);
  const b = SKY.indexOf(to, a);
  if (a < 0 || b < 0) throw new Error(`the sky shader has no ${from} before ${to}`);
  return SKY.slice(a, b);
}
const GL_PASS = GL_COMMON + piece('uvec3 pcg3d(', '#ifdef RAMP') + piece('vec3 dithered(', 'vec3 aurora(') + `
void main() {
  vec2 p = refPos();
  // A few codes everywhere, brightest at the horizon: no pixel is spared the noise.
  vec3 c = vec3(58.0, 92.0, 138.0) / 255.0 * (46.0 / 255.0) * (0.2 + fadeQ(abs(HZ - p.y) / H));
  uvec2 f = uvec2(gl_FragCoord.xy);
  vec3 u1 = uniform3(f, 0u);
  vec3 u2 = uniform3(f, 1u);
  outColor = vec4(dithered(c * 255.0, u1, u2), 1.0);
}
`;

function makePass(canvas, said) {
  const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false, stencil: false,
    premultipliedAlpha: true, preserveDrawingBuffer: false, powerPreference: 'low-power' });
  if (!gl) return null;
  said.gpu = rendererName(gl);
  const pass = glProgram(gl, GL_VERTEX, GL_PASS);
  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  const corner = gl.getAttribLocation(pass.program, 'aCorner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  return {
    gpu: said.gpu,
    lost: () => gl.isContextLost(),
    draw(pw, ph) {
      gl.viewport(0, 0, pw, ph);
      gl.useProgram(pass.program);
      gl.uniform2f(pass.u.uRes, pw, ph);
      gl.uniform1f(pass.u.uK, ph / REF_HEIGHT);
      gl.bindVertexArray(vao);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
  };
}

const t = new root.URLSearchParams(root.location.search).get('t');
startWith({ makeGL: makePass, paint: () => {}, makeCard: () => null }, root.document.getElementById('night'),
  { start: t === null ? 0 : Number(t), renderer: 'webgl2' });
