// What the smoke test reads in a run's debug log and in process snapshots, as plain functions
// over text and lists, so that each rule can be tried on made-up logs (checks.test.mjs).

import { parseLog } from '../wine/log.mjs';

export { parseLog };

const WINDOW_LINE = /^window (-?\d+)x(-?\d+) dpi (\d+) preview (true|false)$/;

// The "window WxH dpi D preview B" line of every page the host set up, in order.
export function windowLines(lines) {
  return lines.flatMap(({ text }) => {
    const m = WINDOW_LINE.exec(text);
    return m ? [{ text, width: Number(m[1]), height: Number(m[2]), dpi: Number(m[3]), preview: m[4] === 'true' }] : [];
  });
}

// The members of the page's debug report, in the order the page writes them.
export const REPORT_KEYS = ['w', 'h', 'dpr', 'sw', 'sh', 'ramp', 'g20'];

// Every line that looks like a page report: { text, report } when it has exactly the report's
// members in order, { text, problem } otherwise.
export function pageReports(lines) {
  return lines.flatMap(({ text }) => {
    if (!text.startsWith('{"w":')) return [];
    let report;
    try {
      report = JSON.parse(text);
    } catch {
      return [{ text, problem: 'not JSON' }];
    }
    const keys = Object.keys(report);
    if (keys.join() !== REPORT_KEYS.join()) return [{ text, problem: `members ${keys.join(', ')}` }];
    return [{ text, report }];
  });
}

// Why a report cannot be the one of this window, or null when it fits: the page's size in CSS
// pixels times its pixel ratio is the window's, within rounding, and its screen's is one of
// `window.screens` ([width, height] in pixels: the monitors the window lies on) when given; the
// ratio is the window's DPI over 96; the ramp flag and the ramp sample agree.
export function reportMisfit(window, report) {
  const { w, h, dpr, sw, sh, ramp, g20 } = report;
  if (![w, h, dpr, sw, sh].every((n) => typeof n === 'number' && n > 0)) return 'sizes are not positive numbers';
  if (Math.abs(dpr - window.dpi / 96) > 0.01) return `pixel ratio ${dpr}, the window's DPI ${window.dpi} gives ${window.dpi / 96}`;
  const near = (css, pixels) => Math.abs(css * dpr - pixels) <= Math.max(1, dpr) + 0.01;
  if (!near(w, window.width) || !near(h, window.height)) {
    return `page ${w}x${h} at ratio ${dpr}, window ${window.width}x${window.height}`;
  }
  if (window.screens && !window.screens.some(([width, height]) => near(sw, width) && near(sh, height))) {
    return `screen ${sw}x${sh} at ratio ${dpr}, monitors ${window.screens.map((s) => s.join('x')).join(' or ')}`;
  }
  if (typeof ramp !== 'boolean') return 'ramp is not true or false';
  if (ramp !== (g20 !== null)) return `ramp ${ramp} with g20 ${JSON.stringify(g20)}`;
  if (ramp && !(Array.isArray(g20) && g20.length === 6 && g20.every((v) => Number.isInteger(v) && v >= 0 && v <= 65535))) {
    return `g20 ${JSON.stringify(g20)} is not six ramp values`;
  }
  return null;
}

// Pairs every window with a report of its own: [{ window, report, text } | { window, missing }].
export function matchReports(windows, reports) {
  const unused = reports.filter((r) => r.report);
  return windows.map((window) => {
    const at = unused.findIndex((r) => reportMisfit(window, r.report) === null);
    if (at >= 0) {
      const [found] = unused.splice(at, 1);
      return { window, report: found.report, text: found.text };
    }
    const why = [
      ...unused.map((r) => `${r.text}: ${reportMisfit(window, r.report)}`),
      ...reports.filter((r) => r.problem).map((r) => `${r.text}: ${r.problem}`),
    ];
    return { window, missing: why.length ? `none fits (${why.join('; ')})` : 'none arrived' };
  });
}

// The line a page reports its renderer with, at its start and at every change: the renderer,
// why, and the GPU's name where it could be read.
const RENDERER_LINE = /^renderer (webgl2|2d): (.+?)(?:; gpu (.+))?$/;
const RENDERER_REASONS = /^(default|forced|refused by the browser|software rasteriser by name|shaders failed|lost context|restored|tried again|no WebGL2|too slow at \d+\.\d frames\/s)$/;

// Every renderer line: { text, renderer, reason, gpu } (gpu null when none was read), with
// `problem` where the reason is none the page gives.
export function rendererLines(lines) {
  return lines.flatMap(({ text }) => {
    const m = RENDERER_LINE.exec(text);
    if (!m) return [];
    const line = { text, renderer: m[1], reason: m[2], gpu: m[3] ?? null };
    return [RENDERER_REASONS.test(m[2]) ? line : { ...line, problem: `reason ${JSON.stringify(m[2])}` }];
  });
}

const TREE_LINE = /^tree: \[((?:\d+(?:, \d+)*)?)\]$/;
const LATER_LINE = /^tree: later \[(\d+(?:, \d+)*)\]$/;
const TREE_FAILURE = /^tree: (open|terminate) \d+ failed \d+$/;
const ENDED_LINE = /^leave: ended (\d+) web view processes$/;
const INPUT_LINE = /^input: moved -?\d+, last input \d+ -> \d+$/;

// How the log of a run ends. A full-screen run: what ended it ("message loop ended" after a quit
// request, or the input watcher's line, which the quit deadline also writes), then "leave: ending
// children", the tree (and the children started meanwhile, "tree: later [...]"), "leave: ended N
// web view processes" and "leave: ending self". A preview:
// the tree and "leave: ending self". Either way the tree holds the browser's processes, so it is
// not empty. Returns { trigger, tree, ended, lines, problem }: `lines` are the texts from the
// trigger (or the tree) on; `problem` is null when all is in order.
export function endOfRun(lines, { preview }) {
  const texts = lines.map((l) => l.text);
  const result = { trigger: null, tree: [], ended: null, lines: texts.slice(-6), problem: null };
  const fail = (problem) => Object.assign(result, { problem });
  if (texts.at(-1) !== 'leave: ending self') return fail(`the last line is ${JSON.stringify(texts.at(-1) ?? null)}, not "leave: ending self"`);
  const treeAt = texts.findLastIndex((t) => TREE_LINE.test(t));
  if (treeAt < 0) return fail('no "tree: " line');
  result.tree = TREE_LINE.exec(texts[treeAt])[1].split(', ').filter(Boolean).map(Number);
  result.lines = texts.slice(treeAt);
  let rest = texts.slice(treeAt + 1, -1);
  while (rest.length && TREE_FAILURE.test(rest[0])) rest = rest.slice(1);
  // Children started during the ending: a second list of its own, with its failures.
  if (rest.length && LATER_LINE.test(rest[0])) {
    result.tree.push(...LATER_LINE.exec(rest[0])[1].split(', ').filter(Boolean).map(Number));
    rest = rest.slice(1);
    while (rest.length && TREE_FAILURE.test(rest[0])) rest = rest.slice(1);
  }
  if (preview) {
    if (rest.length) return fail(`after the tree: ${rest.join(' | ')}`);
    if (texts.includes('leave: ending children')) return fail('a preview wrote "leave: ending children"');
  } else {
    const ended = rest.length === 1 && ENDED_LINE.exec(rest[0]);
    if (!ended) return fail(`after the tree: ${rest.join(' | ') || 'nothing'}, not only "leave: ended N web view processes"`);
    result.ended = Number(ended[1]);
    if (texts[treeAt - 1] !== 'leave: ending children') return fail('"leave: ending children" does not come right before the tree');
    const before = texts.slice(0, treeAt - 1);
    const triggerAt = before.findLastIndex((t) => t === 'message loop ended' || INPUT_LINE.test(t));
    if (triggerAt < 0) return fail('neither "message loop ended" nor an input watcher line before the leave');
    result.trigger = texts[triggerAt];
    result.lines = texts.slice(triggerAt);
    if (before.includes('input watcher: window thread never left')) return fail('the window thread never left');
    if (result.ended < 1) return fail(`${result.ended} web view processes ended`);
  }
  if (result.tree.length === 0) return fail('the tree was empty: no browser process was ended');
  return result;
}

// Process snapshots: [{ pid, parent, exe, created }] with `created` a BigInt (0n when unknown).
// A process belongs to a tree when its parent does and it was not created before its parent
// (otherwise its parent ID names an earlier process that has since gone).
const createdAfter = (child, parent) => child.created === 0n || parent.created === 0n || child.created >= parent.created;

// Every process that descends from `root` ({ pid, created }); root itself need not be listed.
export function treeOf(snapshot, root) {
  const found = [];
  const visited = new Set([root.pid]);
  const stack = [root];
  while (stack.length) {
    const node = stack.pop();
    for (const entry of snapshot) {
      if (entry.parent !== node.pid || visited.has(entry.pid) || !createdAfter(entry, node)) continue;
      visited.add(entry.pid);
      found.push(entry);
      stack.push(entry);
    }
  }
  return found;
}

export const processKey = (entry) => `${entry.pid}:${entry.created}`;

// What is left of a run in a later snapshot: processes that still descend from it, and
// processes seen in its tree before (same ID and creation time) wherever they are now.
export function leftovers(snapshot, root, seen) {
  const left = new Map(treeOf(snapshot, root).map((e) => [processKey(e), e]));
  for (const entry of snapshot) {
    if (seen.has(processKey(entry))) left.set(processKey(entry), entry);
  }
  return [...left.values()];
}

// One line of `wintool ps` as a snapshot entry.
export const snapshotEntry = (line) => ({ pid: line.pid, parent: line.parent, exe: line.exe, created: BigInt(line.created ?? 0) });
