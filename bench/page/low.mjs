// The cheaper painter's page: the night runner with the canvas painter held in its cheaper form
// from the first frame, as a machine too slow for the full painter gets it.
import { root } from '../../page/src/root.js';
import { startWith } from '../../page/src/runner.js';
import { paint } from '../../page/src/painter.js';
import { makeCard } from '../../page/src/card.js';

const lowPaint = (ctx, pw, ph, t, scene) => paint(ctx, pw, ph, t, scene, true);

const t = new root.URLSearchParams(root.location.search).get('t');
startWith({ makeGL: null, paint: lowPaint, makeCard }, root.document.getElementById('night'),
  { start: t === null ? 0 : Number(t), renderer: '2d' });
