// The renderer's three programs: the sky (the soft light, dithered), the stars (instanced soft
// sprites) and the ground (the moon, the shooting star, the ridges and the fireflies).
import { glProgram } from './program.js';
import { GL_VERTEX, GL_SKY, GL_STAR_VERTEX, GL_STAR, GL_GROUND } from './shaders.js';

// Builds them in this order; throws with the failing shader's log (nothing after it is built).
export function makePrograms(gl) {
  const sky = glProgram(gl, GL_VERTEX, GL_SKY);
  const stars = glProgram(gl, GL_STAR_VERTEX, GL_STAR);
  const ground = glProgram(gl, GL_VERTEX, GL_GROUND);
  return { sky, stars, ground };
}
