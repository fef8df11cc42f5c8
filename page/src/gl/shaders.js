// The renderer's shader sources, each a file of its own. The sky and the ground share a head.
import GL_VERTEX from './full-screen.vert';
import GL_COMMON from './common.glsl';
import SKY from './sky.frag';
import GL_STAR_VERTEX from './star.vert';
import GL_STAR from './star.frag';
import GROUND from './ground.frag';

export { GL_VERTEX, GL_COMMON, GL_STAR_VERTEX, GL_STAR };
export const GL_SKY = GL_COMMON + SKY;
export const GL_GROUND = GL_COMMON + GROUND;
