// The renderer's shader sources, each a file of its own. The full-screen fragment shaders share a
// head; the sky comes in variants for the ramp and for where its aurora comes from.
import GL_VERTEX from './full-screen.vert';
import GL_COMMON from './common.glsl';
import AURORA from './aurora.glsl';
import SKY from './sky.frag';
import LIGHT from './light.frag';
import GL_STAR_VERTEX from './star.vert';
import GL_STAR from './star.frag';
import GROUND from './ground.frag';
import GL_FLY_VERTEX from './fly.vert';
import FLY from './fly.frag';
import { LIGHT_SLICES } from './light.js';

export { GL_VERTEX, GL_COMMON, GL_STAR_VERTEX, GL_STAR, GL_FLY_VERTEX };

// The common head with the given defines right behind its version line.
function head(...defines) {
  const [version, ...rest] = GL_COMMON.split('\n');
  return [version, ...defines.map((d) => '#define ' + d), ...rest].join('\n');
}

const SLICES = 'SLICES ' + LIGHT_SLICES;
// The sky reading its aurora from the light texture, without and with a gamma ramp.
export const GL_SKY = head('LIGHT_TEXTURE', SLICES) + AURORA + SKY;
export const GL_SKY_RAMP = head('LIGHT_TEXTURE', SLICES, 'RAMP') + AURORA + SKY;
// The sky working out its aurora itself, where no float texture can be drawn into.
export const GL_SKY_DIRECT = head() + AURORA + SKY;
export const GL_SKY_DIRECT_RAMP = head('RAMP') + AURORA + SKY;
export const GL_LIGHT = head() + AURORA + LIGHT;
export const GL_GROUND = GL_COMMON + GROUND;
export const GL_FLY = GL_COMMON + FLY;
