// The slow light: the aurora's ribbons move a few reference pixels a second at most, so they are
// shaded into a texture of half floats a slice a frame, not for every pixel every frame. The
// texture holds the device rows the ribbons can light and, below them, the rows their reflections
// can light; each texel keeps the two ribbons' light at two moments. A slice's refresh overwrites
// its older moment with the frame's own, and the sky shows every slice at one moment, the newest
// that every slice has passed (some frames back), blended between the slice's two moments: no
// slice edge can step, and the motion stays as smooth as the frames. The first frame, a frame
// after a gap and a new size shade the texture whole, at the frame's own moment.

export const LIGHT_SLICES = 8;
// A frame this long after the one before (a hidden page shown again, a stall) shades all anew.
const GAP_S = 0.5;

// The light's record, or null where no half-float texture can be drawn into (the sky then works
// out its aurora itself).
export function makeLight(gl) {
  // Asking for the extension also enables it: WebGL2 draws into float textures only with it.
  if (!gl.getExtension('EXT_color_buffer_float')) return null;
  const light = {
    gl,
    texture: gl.createTexture(),
    framebuffer: gl.createFramebuffer(),
    pw: 0, // the canvas size the texture was made for
    ph: 0,
    rows: new Int32Array(3), // the first sky row, how many, the first lake row (device rows from the top)
    height: 0, // the texture's rows: the sky's, then the lake's
    sliceRows: 1,
    next: 0, // the slice refreshed next
    older: new Float64Array(LIGHT_SLICES), // per slice, the moments of its two halves
    newer: new Float64Array(LIGHT_SLICES),
    second: new Uint8Array(LIGHT_SLICES), // per slice, 1 where the newer moment is the texel's second pair
    mix: new Float32Array(LIGHT_SLICES), // per slice, the share of the second pair in what the sky shows
    lastT: NaN,
  };
  return lightStorage(light, 1, 1) ? light : null;
}

// Gives the texture `width` x `height` texels and says whether it can be drawn into.
function lightStorage(light, width, height) {
  const gl = light.gl;
  gl.bindTexture(gl.TEXTURE_2D, light.texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, width, height, 0, gl.RGBA, gl.HALF_FLOAT, null);
  gl.bindFramebuffer(gl.FRAMEBUFFER, light.framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, light.texture, 0);
  const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return complete;
}

function clampRow(row, ph) {
  return Math.min(ph, Math.max(0, row));
}

// The texture for a canvas of pw x ph: the rows whose centres lie where the ribbons can light
// (137 to 533 reference pixels down) and where their reflections can (979 down).
function lightResize(light, pw, ph, k) {
  const top = clampRow(Math.ceil(137 * k - 0.5), ph);
  const end = clampRow(Math.floor(533 * k - 0.5) + 1, ph);
  const lake = clampRow(Math.ceil(979 * k - 0.5), ph);
  light.rows[0] = top;
  light.rows[1] = Math.max(0, end - top);
  light.rows[2] = lake;
  light.height = light.rows[1] + ph - lake;
  light.sliceRows = Math.max(1, Math.ceil(light.height / LIGHT_SLICES));
  light.pw = pw;
  light.ph = ph;
  return lightStorage(light, pw, Math.max(1, light.height));
}

// Brings the texture to the frame at `t` with the light program `program` (whose uniforms but
// uK, uRibbon and uLightRows are the caller's) over the full-screen vertex array `vao`, and
// works out what the sky shows. False where the texture cannot be had at this size.
export function lightFrame(light, program, vao, pw, ph, k, t, ribbons) {
  const gl = light.gl;
  const resized = pw !== light.pw || ph !== light.ph;
  if (resized && !lightResize(light, pw, ph, k)) return false;
  const whole = resized || !(t >= light.lastT) || t - light.lastT > GAP_S;
  light.lastT = t;
  if (light.height === 0) return true; // a canvas too small to show any aurora

  gl.bindFramebuffer(gl.FRAMEBUFFER, light.framebuffer);
  gl.viewport(0, 0, pw, light.height);
  gl.disable(gl.BLEND);
  gl.useProgram(program.program);
  gl.uniform1f(program.u.uK, k);
  gl.uniform4fv(program.u.uRibbon, ribbons);
  gl.uniform3iv(program.u.uLightRows, light.rows);
  gl.bindVertexArray(vao);
  if (whole) {
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4); // both moments at once
    light.older.fill(t);
    light.newer.fill(t);
    light.second.fill(0);
    light.next = 0;
  } else {
    const s = light.next;
    light.next = (s + 1) % LIGHT_SLICES;
    const from = s * light.sliceRows;
    const rows = Math.min(light.height, from + light.sliceRows) - from;
    const second = light.second[s] === 0; // the older moment's pair
    if (rows > 0) {
      gl.enable(gl.SCISSOR_TEST);
      gl.scissor(0, from, pw, rows);
      gl.colorMask(!second, !second, second, second);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.colorMask(true, true, true, true);
      gl.disable(gl.SCISSOR_TEST);
    }
    light.older[s] = light.newer[s];
    light.newer[s] = t;
    light.second[s] = second ? 1 : 0;
  }
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  lightMix(light);
  return true;
}

// The moment shown, the newest every slice has reached, and per slice the share of the second
// pair that shows it.
function lightMix(light) {
  let shown = Infinity;
  for (let s = 0; s < LIGHT_SLICES; s++) shown = Math.min(shown, light.newer[s]);
  for (let s = 0; s < LIGHT_SLICES; s++) {
    const older = light.older[s];
    const newer = light.newer[s];
    const f = newer > older ? Math.min(1, Math.max(0, (shown - older) / (newer - older))) : 1;
    light.mix[s] = light.second[s] === 1 ? f : 1 - f;
  }
}
