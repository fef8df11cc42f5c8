// Loaded with `node --import`: the page's modules import shader sources (.vert, .frag, .glsl) as
// text, as the bundle does, so Node must load them the same way.
import { register } from 'node:module';

register('./text-loader.mjs', import.meta.url);
