// The page's library: everything but the bootstrap, published as the one global OrvessaNight.
import { root } from './root.js';
import { start } from './runner.js';
import { paint } from './painter.js';
import { setRamp } from './ramp.js';

root.OrvessaNight = Object.freeze({ start, paint, setRamp });
