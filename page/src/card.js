// The clock card: the time over a small wordmark, wandering slowly over the sky so that it never
// burns in. Moved only by its transform.
import { root } from './root.js';

const CARD_FONT = '-apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif';

export function makeCard(host, options) {
  const opts = options || {};
  const withClock = opts.clock === true;
  const withLogo = opts.logo === true && !!opts.logoSrc;
  if (!withClock && !withLogo) return null;

  const doc = root.document;
  const card = doc.createElement('div');
  card.className = 'night-card';
  card.setAttribute('aria-hidden', 'true');
  card.style.cssText = 'position:absolute;left:0;top:0;display:flex;flex-direction:column;' +
    'align-items:center;gap:0.35em;pointer-events:none;will-change:transform;' +
    'font-family:' + (opts.font || CARD_FONT) + ';';

  let clock = null;
  if (withClock) {
    clock = doc.createElement('div');
    clock.style.cssText = 'color:rgba(255,255,255,0.62);font-weight:500;' +
      'font-variant-numeric:tabular-nums;letter-spacing:0.01em;line-height:1;';
    card.appendChild(clock);
  }
  let logo = null;
  if (withLogo) {
    logo = doc.createElement('img');
    logo.alt = '';
    logo.src = opts.logoSrc;
    logo.style.cssText = 'display:block;opacity:0.5;height:auto;';
    card.appendChild(logo);
  }
  host.appendChild(card);

  const format = { hour: 'numeric', minute: '2-digit' };
  // The 24-hour clock as h23: some engines turn a plain hour12 false into h24, showing 24:05.
  if (opts.hour12 === false) format.hourCycle = 'h23';
  else if (opts.hour12 !== undefined) format.hour12 = opts.hour12;
  const random = Math.random;

  let x = 0;
  let y = 0;
  let dx = random() < 0.5 ? 1 : -1;
  let dy = random() < 0.5 ? 1 : -1;
  let placed = false;
  let lastText = '';

  // One formatter for the card's life: making one is the costly part of formatting a time.
  let formatter = null;
  try {
    formatter = new Intl.DateTimeFormat(undefined, format);
  } catch (e) {
    formatter = null;
  }

  function timeText() {
    const now = new Date();
    try {
      if (formatter) return formatter.format(now);
    } catch (e) {
      // the plain form below
    }
    const m = now.getMinutes();
    return now.getHours() + ':' + (m < 10 ? '0' : '') + m;
  }

  function update(dt, vw, vh) {
    const unit = Math.max(vh, 320) / 1080;
    if (clock) {
      clock.style.fontSize = Math.round(48 * unit) + 'px';
      const text = timeText();
      if (text !== lastText) {
        clock.textContent = text;
        lastText = text;
      }
    }
    if (logo) logo.style.width = Math.round(150 * unit) + 'px';

    const cw = card.offsetWidth;
    const ch = card.offsetHeight;
    // The bottom stays above 58 % of the height, over the highest ridge: the card keeps to the sky.
    const margin = 20 * unit;
    const maxX = Math.max(margin, vw - cw - margin);
    const maxY = Math.max(margin, 0.58 * vh - ch);
    if (!placed) {
      x = margin + random() * (maxX - margin);
      y = margin + random() * (maxY - margin);
      placed = true;
    }
    const step = 12 * unit * dt;
    x += dx * step;
    y += dy * step;
    if (x <= margin) { x = margin; dx = 1; }
    if (x >= maxX) { x = maxX; dx = -1; }
    if (y <= margin) { y = margin; dy = 1; }
    if (y >= maxY) { y = maxY; dy = -1; }
    card.style.transform = 'translate(' + x.toFixed(1) + 'px,' + y.toFixed(1) + 'px)';
  }

  return { update };
}
