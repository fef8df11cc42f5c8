// The smoke test's rules over made-up debug logs and process snapshots: each must pass a sound
// run and catch the faults it is there for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endOfRun, leftovers, matchReports, pageReports, parseLog, processKey, rendererLines, reportMisfit, snapshotEntry, treeOf,
  windowLines } from './checks.mjs';
import { rendererLine } from '../../page/src/renderer-line.js';

const lines = (...texts) => texts.map((text, i) => ({ tick: 1000 + i, text }));
const report = (fields) => ({ w: 1280, h: 1024, dpr: 1, sw: 1280, sh: 1024, ramp: false, g20: null, ...fields });
const WINDOW = { width: 1280, height: 1024, dpi: 96, preview: false, screens: [[1280, 1024]] };

test('log lines, window lines and page reports are read as the host writes them', () => {
  const log = parseLog('5 args ["a"]\n6 window 1280x1024 dpi 144 preview false\ncontinued\n7 {"w":1,"h":2,"dpr":1,"sw":3,"sh":4,"ramp":false,"g20":null}\n');
  assert.deepEqual(log.map((l) => l.tick), [5, 6, null, 7]);
  assert.deepEqual(windowLines(log), [{ text: 'window 1280x1024 dpi 144 preview false', width: 1280, height: 1024, dpi: 144, preview: false }]);
  assert.deepEqual(pageReports(log).map((r) => r.report), [{ w: 1, h: 2, dpr: 1, sw: 3, sh: 4, ramp: false, g20: null }]);

  const odd = pageReports(lines('{"w":1,"h":2', '{"w":1,"dpr":1,"h":2,"sw":3,"sh":4,"ramp":false,"g20":null}', 'hello'));
  assert.deepEqual(odd.map((r) => r.problem), ['not JSON', 'members w, dpr, h, sw, sh, ramp, g20']);
});

test('renderer lines are read as the page writes them', () => {
  const made = [
    [{ renderer: 'webgl2', reason: 'default', gpu: 'ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 (0x00002504) Direct3D11 vs_5_0 ps_5_0, D3D11)' }],
    [{ renderer: '2d', reason: 'software rasteriser by name', gpu: 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)' }],
    [{ renderer: '2d', reason: 'refused by the browser', gpu: '' }],
    [{ renderer: '2d', reason: 'too slow at 8.1 frames/s', gpu: 'WebKit WebGL' }],
    [{ renderer: 'webgl2', reason: 'restored', gpu: 'ANGLE (Intel)' }],
    [{ renderer: 'webgl2', reason: 'tried again', gpu: '' }],
    [{ renderer: 'webgl2', reason: 'forced', gpu: 'x; gpu y' }],
  ];
  for (const [choice] of made) {
    const text = rendererLine(choice);
    assert.deepEqual(rendererLines([{ text }]), [{ text, ...choice, gpu: choice.gpu || null }], text);
  }
  assert.deepEqual(rendererLines([{ text: 'renderer 2d: bored' }]).map((l) => l.problem), ['reason "bored"']);
  assert.deepEqual(rendererLines([{ text: 'window 1x1 dpi 96 preview false' }, { text: 'renderer: 2d' }]), []);
});

test('a report fits its window only with the window\'s size, ratio, screen and a consistent ramp', () => {
  const hidpi = { width: 2560, height: 1440, dpi: 144, preview: false, screens: [[2560, 1440]] };
  const cases = [
    { name: 'exact', window: WINDOW, report: report({}), fits: true },
    { name: 'rounded CSS pixels at 1.5', window: hidpi, report: report({ w: 1707, h: 960, dpr: 1.5, sw: 1707, sh: 960 }), fits: true },
    { name: 'with a ramp', window: WINDOW, report: report({ ramp: true, g20: [4626, 4883, 5140, 5397, 5654, 5911] }), fits: true },
    { name: 'a preview on any monitor', window: { width: 292, height: 213, dpi: 96, preview: true, screens: [[1024, 768], [1280, 1024]] }, report: report({ w: 292, h: 213 }), fits: true },
    { name: 'another window\'s size', window: WINDOW, report: report({ w: 1024, h: 768 }), fits: false },
    { name: 'a size two pixels off', window: WINDOW, report: report({ w: 1278 }), fits: false },
    { name: 'the ratio not the DPI\'s', window: hidpi, report: report({ w: 2560, h: 1440, dpr: 1, sw: 2560, sh: 1440 }), fits: false },
    { name: 'a screen no monitor has', window: WINDOW, report: report({ sw: 1920, sh: 1080 }), fits: false },
    { name: 'a zero size', window: WINDOW, report: report({ w: 0 }), fits: false },
    { name: 'a ramp without values', window: WINDOW, report: report({ ramp: true }), fits: false },
    { name: 'values without a ramp', window: WINDOW, report: report({ g20: [1, 2, 3, 4, 5, 6] }), fits: false },
    { name: 'five ramp values', window: WINDOW, report: report({ ramp: true, g20: [1, 2, 3, 4, 5] }), fits: false },
    { name: 'a ramp flag that is no boolean', window: WINDOW, report: report({ ramp: 'yes' }), fits: false },
  ];
  for (const c of cases) {
    const misfit = reportMisfit(c.window, c.report);
    assert.equal(misfit === null, c.fits, `${c.name}: ${misfit}`);
  }
});

test('every window needs a report of its own', () => {
  const small = { width: 1024, height: 768, dpi: 96, preview: false, screens: [[1024, 768]] };
  const reports = (...fields) => fields.map((f) => ({ text: JSON.stringify(report(f)), report: report(f) }));
  const cases = [
    { name: 'one each, in any order', windows: [WINDOW, small], reports: reports({ w: 1024, h: 768, sw: 1024, sh: 768 }, {}), missing: [] },
    { name: 'two equal windows, one report', windows: [WINDOW, WINDOW], reports: reports({}), missing: [1], why: /^none arrived$/ },
    { name: 'no report', windows: [WINDOW], reports: [], missing: [0], why: /^none arrived$/ },
    { name: 'only another window\'s report', windows: [WINDOW], reports: reports({ w: 1024, h: 768 }), missing: [0], why: /^none fits \(.*page 1024x768/ },
    { name: 'a broken report', windows: [WINDOW], reports: pageReports(lines('{"w":')), missing: [0], why: /^none fits \(.*not JSON\)$/ },
  ];
  for (const c of cases) {
    const matched = matchReports(c.windows, c.reports);
    assert.deepEqual(matched.flatMap((m, i) => (m.missing ? [i] : [])), c.missing, c.name);
    for (const m of matched) if (m.missing) assert.match(m.missing, c.why, c.name);
  }
});

test('the end of a run: the trigger, the leave sequence, a tree with the browser, the end last', () => {
  const input = 'input: moved 0, last input 42 -> 42';
  const leave = ['leave: ending children', 'tree: [324, 330]', 'leave: ended 2 web view processes', 'leave: ending self'];
  const cases = [
    { name: 'the quit deadline', log: ['args', input, ...leave], trigger: input },
    { name: 'a quit request', log: ['args', 'page: exit', 'message loop ended', ...leave], trigger: 'message loop ended' },
    { name: 'a page line between the trigger and the leave', log: [input, '{"w":1}', ...leave], trigger: input },
    { name: 'a browser gone before its end', log: [input, 'leave: ending children', 'tree: [324, 330]', 'tree: open 330 failed 87', 'leave: ended 1 web view processes', 'leave: ending self'], trigger: input },
    { name: 'a browser started during the ending', log: [input, 'leave: ending children', 'tree: [324]', 'tree: later [330, 331]', 'tree: terminate 331 failed 5', 'leave: ended 2 web view processes', 'leave: ending self'], trigger: input, tree: [324, 330, 331] },
    { name: 'a second later list', log: [input, 'leave: ending children', 'tree: [324]', 'tree: later [330]', 'tree: later [331]', 'leave: ended 3 web view processes', 'leave: ending self'], problem: /after the tree/ },
    { name: 'no trigger', log: ['args', ...leave], problem: /neither/ },
    { name: 'no end', log: [input, ...leave.slice(0, 3)], problem: /last line/ },
    { name: 'an empty tree', log: [input, 'leave: ending children', 'tree: []', 'leave: ended 0 web view processes', 'leave: ending self'], problem: /ended|empty/ },
    { name: 'the window thread never left', log: [input, 'input watcher: window thread never left', 'tree: [324]', 'leave: ending self'], problem: /leave: ended|never left/ },
    { name: 'a stray line in the sequence', log: [input, 'leave: ending children', 'tree: [324]', 'hello', 'leave: ended 1 web view processes', 'leave: ending self'], problem: /after the tree/ },
  ];
  for (const c of cases) {
    const end = endOfRun(lines(...c.log), { preview: false });
    if (c.problem) assert.match(end.problem ?? '', c.problem, c.name);
    else {
      assert.equal(end.problem, null, `${c.name}: ${end.problem}`);
      assert.equal(end.trigger, c.trigger, c.name);
      assert.equal(end.lines[0], c.trigger, c.name);
      assert.equal(end.lines.at(-1), 'leave: ending self', c.name);
      if (c.tree) assert.deepEqual(end.tree, c.tree, c.name);
    }
  }
  assert.deepEqual(endOfRun(lines(input, ...leave), { preview: false }).tree, [324, 330]);
});

test('the end of a preview: the tree and the end, nothing of a full-screen leave', () => {
  const cases = [
    { name: 'after its parent went', log: ['args', 'window 292x213 dpi 96 preview true', 'tree: [548]', 'leave: ending self'], ok: true },
    { name: 'with the leave lines of a run', log: ['leave: ending children', 'tree: [548]', 'leave: ending self'], ok: false },
    { name: 'with an empty tree', log: ['tree: []', 'leave: ending self'], ok: false },
    { name: 'not ended', log: ['tree: [548]'], ok: false },
    { name: 'with a browser started during the ending', log: ['tree: [548]', 'tree: later [560]', 'leave: ending self'], ok: true },
  ];
  for (const c of cases) assert.equal(endOfRun(lines(...c.log), { preview: true }).problem === null, c.ok, c.name);
});

test('a run\'s process tree follows parent IDs only to processes created after their parent', () => {
  const entry = (pid, parent, created, exe = 'msedgewebview2.exe') => snapshotEntry({ pid, parent, exe, created: String(created) });
  const root = entry(100, 4, 50, 'OrvessaNight.scr');
  const snapshot = [
    root,
    entry(200, 100, 60), // the browser
    entry(300, 200, 70), // its renderer
    entry(400, 100, 10, 'old.exe'), // names the run as parent, but is older: an earlier owner of ID 100
    entry(500, 400, 20, 'older.exe'),
    entry(600, 600, 80, 'self.exe'), // names itself
    entry(700, 5, 90, 'other.exe'),
  ];
  assert.deepEqual(treeOf(snapshot, root).map((e) => e.pid).sort(), [200, 300]);

  // After the run: its renderer outlived it and the browser's ID went to an unrelated program.
  const seen = new Map(treeOf(snapshot, root).map((e) => [processKey(e), e]));
  const later = [entry(200, 9, 95, 'unrelated.exe'), entry(300, 200, 70), entry(700, 5, 90, 'other.exe'), entry(800, 100, 96, 'late.exe')];
  assert.deepEqual(leftovers(later, root, seen).map((e) => e.pid).sort(), [300, 800]);
  assert.deepEqual(leftovers([entry(700, 5, 90, 'other.exe')], root, seen), []);
});
