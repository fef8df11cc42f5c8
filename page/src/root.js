// The global object the page runs in: the window, or the global `this` where there is none.
// Everything the page asks of the browser goes through it, so tests can hand in a fake window.
export let root = typeof window !== 'undefined' ? window : globalThis;

export function useRoot(win) {
  root = win;
}
