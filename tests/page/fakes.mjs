// Test doubles for the page's modules: a recording 2D context, canvases, a tiny DOM and an
// animation-frame clock in a fake window that the modules are handed in place of the real one.
import { useRoot } from '../../page/src/root.js';

// A 2D context that records every call and every property set, in order.
export class RecordingContext {
  constructor(canvas) {
    this.canvas = canvas;
    this.log = [];
    this.state = { globalCompositeOperation: 'source-over', fillStyle: '#000', strokeStyle: '#000' };
    return new Proxy(this, {
      get(target, prop) {
        if (prop in target) return target[prop];
        if (prop in target.state) return target.state[prop];
        return (...args) => {
          const entry = [prop, ...args];
          // What the call drew with, as the context held it then.
          entry.fillStyle = target.state.fillStyle;
          entry.strokeStyle = target.state.strokeStyle;
          entry.composite = target.state.globalCompositeOperation;
          entry.alpha = target.state.globalAlpha === undefined ? 1 : target.state.globalAlpha;
          target.log.push(entry);
          return undefined;
        };
      },
      set(target, prop, value) {
        target.state[prop] = value;
        target.log.push(['set', prop, value]);
        return true;
      },
    });
  }

  createLinearGradient(...args) {
    const g = new FakeGradient('linear', args);
    this.log.push(['createLinearGradient', ...args, g]);
    return g;
  }

  createRadialGradient(...args) {
    const g = new FakeGradient('radial', args);
    this.log.push(['createRadialGradient', ...args, g]);
    return g;
  }

  createImageData(width, height) {
    const image = { width, height, data: new Uint8ClampedArray(4 * width * height) };
    this.log.push(['createImageData', width, height, image]);
    return image;
  }

  // What putImageData put last, as a copy of its bytes.
  putImageData(image, ...at) {
    this.log.push(['putImageData', image, ...at]);
    this.put = { data: Uint8ClampedArray.from(image.data), width: image.width, height: image.height };
  }

  calls(name) {
    return this.log.filter((entry) => entry[0] === name);
  }

  index(predicate, from = 0) {
    for (let i = from; i < this.log.length; i++) if (predicate(this.log[i])) return i;
    return -1;
  }
}

export class FakeGradient {
  constructor(kind, args) {
    this.kind = kind;
    this.args = args;
    this.stops = [];
  }

  addColorStop(offset, colour) {
    this.stops.push([offset, colour]);
  }
}

export class FakePath2D {
  constructor() {
    this.ops = [];
  }

  moveTo(x, y) { this.ops.push(['moveTo', x, y]); }

  lineTo(x, y) { this.ops.push(['lineTo', x, y]); }

  closePath() { this.ops.push(['closePath']); }
}

export class FakeElement {
  constructor(tag) {
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.parentNode = null;
    this.attributes = {};
    this.style = {};
    this.className = '';
    this.id = '';
    this.textWrites = 0;
    this._text = '';
    this.offsetWidth = 0;
    this.offsetHeight = 0;
    this.clientWidth = 0;
    this.clientHeight = 0;
  }

  get textContent() { return this._text; }

  set textContent(v) {
    this._text = String(v);
    this.textWrites++;
  }

  setAttribute(name, value) { this.attributes[name] = String(value); }

  appendChild(child) {
    child.parentNode = this;
    this.children.push(child);
    return child;
  }

  replaceChild(fresh, old) {
    const i = this.children.indexOf(old);
    if (i < 0) throw new Error('replaceChild: not a child');
    this.children[i] = fresh;
    fresh.parentNode = this;
    old.parentNode = null;
    return old;
  }
}

export class FakeCanvas extends FakeElement {
  constructor() {
    super('canvas');
    this.width = 300;
    this.height = 150;
    this.contexts = [];
    this.contextRequests = [];
    this.refuse2d = false;
    this.gl = null; // a fake WebGL2 context to hand out, when the test gives one
    this.listeners = {};
  }

  // Like a real canvas, one that has handed out a WebGL2 context gives no 2D one.
  getContext(kind, attributes) {
    this.contextRequests.push([kind, attributes]);
    if (kind === 'webgl2') {
      if (!this.gl) return null;
      this.refuse2d = true;
      return this.gl;
    }
    if (kind !== '2d' || this.refuse2d) return null;
    if (!this.context) {
      this.context = new RecordingContext(this);
      this.contexts.push(this.context);
    }
    return this.context;
  }

  addEventListener(type, fn) {
    (this.listeners[type] ||= []).push(fn);
  }

  // Fires an event at the canvas; returns whether a listener called preventDefault.
  fire(type) {
    let prevented = false;
    const event = { type, preventDefault: () => { prevented = true; } };
    for (const fn of this.listeners[type] || []) fn(event);
    return prevented;
  }
}

export function makeDocument() {
  const created = [];
  const listeners = {};
  const doc = {
    created,
    visibilityState: 'visible',
    addEventListener(type, fn) {
      (listeners[type] ||= []).push(fn);
    },
    // Hides or shows the page, as the browser tells it.
    setVisibility(state) {
      doc.visibilityState = state;
      for (const fn of listeners.visibilitychange || []) fn({ type: 'visibilitychange' });
    },
    createElement(tag) {
      const el = tag === 'canvas' ? new FakeCanvas() : new FakeElement(tag);
      Object.defineProperty(el, 'ownerDocument', { value: doc }); // not walked by JSON
      created.push(el);
      return el;
    },
  };
  return doc;
}

// A window with a manual animation-frame clock: frames run only when the test says.
export function makeRoot({ devicePixelRatio = 1 } = {}) {
  const root = {
    devicePixelRatio,
    document: makeDocument(),
    Path2D: FakePath2D,
    frameQueue: new Map(),
    nextFrameId: 1,
    cancelled: [],
    requestAnimationFrame(cb) {
      const id = root.nextFrameId++;
      root.frameQueue.set(id, cb);
      return id;
    },
    cancelAnimationFrame(id) {
      root.cancelled.push(id);
      root.frameQueue.delete(id);
    },
    timers: new Map(),
    setTimeout(cb, ms) {
      const id = root.nextFrameId++;
      root.timers.set(id, { cb, ms });
      return id;
    },
    clearTimeout(id) {
      root.timers.delete(id);
    },
    // Runs every pending timer, whatever its delay; returns the delays they were set with.
    runTimers() {
      const pending = [...root.timers.values()];
      root.timers.clear();
      for (const t of pending) t.cb();
      return pending.map((t) => t.ms);
    },
    warnings: [],
    console: { warn: (...args) => root.warnings.push(args) },
    // Runs the callbacks pending now with the timestamp `now` (milliseconds).
    runFrame(now) {
      const pending = [...root.frameQueue.values()];
      root.frameQueue.clear();
      for (const cb of pending) cb(now);
      return pending.length;
    },
  };
  return root;
}

// A fresh fake window, made the one the page's modules work in.
export function useFakeRoot(options) {
  const root = makeRoot(options);
  useRoot(root);
  return root;
}

// Replaces Math.random with a fixed sequence (then 0.5 for ever) until the returned restore.
export function fixRandom(values) {
  const queue = [...values];
  const real = Math.random;
  Math.random = () => (queue.length ? queue.shift() : 0.5);
  return () => { Math.random = real; };
}

export function stage(root, { width = 1920, height = 1080 } = {}) {
  const host = root.document.createElement('div');
  host.id = 'stage';
  host.clientWidth = width;
  host.clientHeight = height;
  const canvas = new FakeCanvas();
  canvas.id = 'night';
  host.appendChild(canvas);
  return { host, canvas };
}
