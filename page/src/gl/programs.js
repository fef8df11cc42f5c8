// The renderer's programs: the sky (the soft light, dithered; a variant for a gamma ramp), the
// stars and the fireflies (point sprites), the ground (the moon, the shooting star, the ridges)
// and, where the slow light has its texture, the light that refreshes it.
import { glProgram } from './program.js';
import { GL_VERTEX, GL_SKY, GL_SKY_RAMP, GL_SKY_DIRECT, GL_SKY_DIRECT_RAMP, GL_LIGHT, GL_STAR_VERTEX, GL_STAR,
  GL_GROUND, GL_FLY_VERTEX, GL_FLY } from './shaders.js';

// Builds them in this order; throws with the failing shader's log (nothing after it is built).
// `lightTexture`: the sky reads its aurora from the slow light's texture.
export function makePrograms(gl, lightTexture) {
  const programs = {
    sky: glProgram(gl, GL_VERTEX, lightTexture ? GL_SKY : GL_SKY_DIRECT),
    skyRamp: glProgram(gl, GL_VERTEX, lightTexture ? GL_SKY_RAMP : GL_SKY_DIRECT_RAMP),
    stars: glProgram(gl, GL_STAR_VERTEX, GL_STAR),
    ground: glProgram(gl, GL_VERTEX, GL_GROUND),
    flies: glProgram(gl, GL_FLY_VERTEX, GL_FLY),
    light: null,
  };
  if (lightTexture) programs.light = glProgram(gl, GL_VERTEX, GL_LIGHT);
  return programs;
}

// The sky's programs that work out the aurora themselves, for a slow light that is given up.
export function programsDirect(programs, gl) {
  programs.sky = glProgram(gl, GL_VERTEX, GL_SKY_DIRECT);
  programs.skyRamp = glProgram(gl, GL_VERTEX, GL_SKY_DIRECT_RAMP);
  programs.light = null;
}
