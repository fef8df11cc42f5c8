// The floor page's script: the night runner itself, pacing and sizing its canvas as the night does
// (from the same "t", so through the same stretch of night), with a painter that only fills the
// canvas black. What no page can go below at that frame rate.
import { root } from '../../page/src/root.js';
import { startWith } from '../../page/src/runner.js';

function paintBlack(ctx, pw, ph) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, pw, ph);
}

const t = new root.URLSearchParams(root.location.search).get('t');
startWith({ makeGL: null, paint: paintBlack, makeCard: () => null }, root.document.getElementById('night'),
  { start: t === null ? 0 : Number(t) });
