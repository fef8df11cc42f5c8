// The scene model's lit pixels, bundled into the report's pages so each frame is held against it there.
import { root } from '../../page/src/root.js';
import { staticMasks, litAt } from './scene-light.mjs';

root.sceneLight = { staticMasks, litAt };
