// The parts page's script: the night runner with a painter made of the steps that the query's
// "steps" names (comma-separated, in the painter's order), so that each step's cost can be told
// apart from the rest. "black" alone is the floor's painter.
import { root } from '../../page/src/root.js';
import { startWith } from '../../page/src/runner.js';
import { REF_HEIGHT } from '../../page/src/model.js';
import { buildScene, buildBackdrop, paintStars, paintFireflies } from '../../page/src/painter.js';
import { paintAurora } from '../../page/src/aurora.js';
import { paintMoon, paintShootingStar } from '../../page/src/moon.js';

const STEPS = {
  black(ctx, pw, ph) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, pw, ph);
  },
  backdrop(ctx, pw, ph, t, scene) {
    const band = scene.backdrop;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, pw, band.top);
    ctx.fillRect(0, band.top + band.height, pw, ph - band.top - band.height);
    ctx.drawImage(band.canvas, 0, band.top);
  },
  aurora: (ctx, pw, ph, t, scene, w, k) => paintAurora(ctx, w, REF_HEIGHT, t, k),
  stars: (ctx, pw, ph, t, scene, w) => paintStars(ctx, w, REF_HEIGHT, t),
  moon: (ctx, pw, ph, t, scene, w) => paintMoon(ctx, w, REF_HEIGHT, t),
  shoot: (ctx, pw, ph, t, scene, w) => paintShootingStar(ctx, w, REF_HEIGHT, t),
  ridges(ctx, pw, ph, t, scene) {
    ctx.fillStyle = '#04060a';
    ctx.fill(scene.farRidge);
    ctx.fillStyle = '#000';
    ctx.fill(scene.nearRidge);
  },
  flies: (ctx, pw, ph, t, scene, w) => paintFireflies(ctx, w, REF_HEIGHT, t, 1),
};

const query = new root.URLSearchParams(root.location.search);
const steps = (query.get('steps') || 'black').split(',').map((name) => STEPS[name]);

function paint(ctx, pw, ph, t, scene) {
  const k = ph / REF_HEIGHT;
  const w = pw / k;
  ctx.setTransform(k, 0, 0, k, 0, 0);
  if (!scene.size || scene.size[0] !== w) buildScene(ctx, w, REF_HEIGHT, scene);
  if (!scene.backdrop || scene.backdrop.pw !== pw || scene.backdrop.ph !== ph) buildBackdrop(pw, ph, scene);
  for (const step of steps) {
    step(ctx, pw, ph, t, scene, w, k);
    ctx.setTransform(k, 0, 0, k, 0, 0);
  }
}

const t = query.get('t');
// Context options to try: a context made first keeps them, whatever the runner asks for later.
if (query.get('options')) root.document.getElementById('night').getContext('2d', JSON.parse(query.get('options')));
startWith({ makeGL: null, paint, makeCard: () => null }, root.document.getElementById('night'),
  { start: t === null ? 0 : Number(t), renderer: '2d' });
