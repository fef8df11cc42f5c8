// The Windows workflow cannot run here, so it is held to what can be checked: it is valid YAML
// for a hosted Windows runner, each command it runs is one that the README or a project script
// also runs (so it works by hand as documented), every file it names is in the repository, and
// it keeps the folder that the smoke test writes its logs to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseDocument } from 'yaml';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const read = (path) => readFileSync(join(repo, path), 'utf8');

function loadWorkflow() {
  const document = parseDocument(read('.github/workflows/windows.yml'), { uniqueKeys: true, prettyErrors: true });
  assert.deepEqual(document.errors.map(String), [], 'YAML errors');
  assert.deepEqual(document.warnings.map(String), [], 'YAML warnings');
  return document.toJS();
}

// The lines a command may appear as: README lines (an indented code line may carry a comment
// after it) and the lines of every script in scripts/.
function documentedLines() {
  const scripts = readdirSync(join(repo, 'scripts')).map((name) => read(join('scripts', name)));
  return [read('README.md'), ...scripts].flatMap((text) => text.split('\n').map((line) => line.trim()));
}
const appears = (command, lines) => lines.some((line) => line === command || (line.startsWith(command + ' ') && line.slice(command.length).trim().startsWith('#')));

const commandsOf = (step) => step.run.split('\n').map((line) => line.trim()).filter((line) => line && !line.startsWith('#'));

test('the workflow is valid YAML for a hosted Windows runner, with steps that run or use', () => {
  const workflow = loadWorkflow();
  assert.equal(typeof workflow.name, 'string');
  assert.ok(workflow.on, 'has triggers');
  const jobs = Object.entries(workflow.jobs ?? {});
  assert.ok(jobs.length > 0, 'has jobs');
  for (const [name, job] of jobs) {
    assert.equal(job['runs-on'], 'windows-latest', name);
    assert.match(job.defaults?.run?.shell ?? '', /\{0\}/, `${name}: a shell that takes the step's script`);
    assert.ok(Array.isArray(job.steps) && job.steps.length > 0, `${name}: has steps`);
    for (const step of job.steps) {
      assert.ok(('run' in step) !== ('uses' in step), `${name}: each step either runs or uses: ${JSON.stringify(step)}`);
      // Only GitHub's own actions: everything else the job needs is in this repository.
      if (step.uses) assert.match(step.uses, /^actions\/[a-z-]+@v\d+$/, step.uses);
    }
  }
});

test('every command of the workflow is one the README or a script runs, on files that exist', () => {
  const lines = documentedLines();
  const steps = Object.values(loadWorkflow().jobs).flatMap((job) => job.steps.filter((s) => s.run));
  assert.ok(steps.length > 0);
  for (const command of steps.flatMap(commandsOf)) {
    assert.ok(appears(command, lines), `"${command}" is not in README.md or scripts/`);
    for (const path of command.split(/\s+/).filter((word) => /^(scripts|tests)\//.test(word))) {
      assert.ok(existsSync(join(repo, path)), `${command}: ${path} is not in the repository`);
    }
  }
  assert.ok(read('README.md').includes('## Running the smoke test on Windows'));
});

test('the workflow runs the smoke test and keeps the folder it writes its logs to', () => {
  const steps = Object.values(loadWorkflow().jobs).flatMap((job) => job.steps);
  const smoke = steps.filter((s) => s.run && commandsOf(s).some((c) => c.startsWith('node tests/smoke/smoke.mjs')));
  assert.equal(smoke.length, 1, 'one smoke test step');
  const out = /--out (\S+)/.exec(commandsOf(smoke[0]).find((c) => c.startsWith('node tests/smoke/smoke.mjs')))?.[1];
  assert.ok(out, 'the smoke test is told where to keep its logs');
  const kept = steps.filter((s) => s.uses?.startsWith('actions/upload-artifact@'));
  assert.equal(kept.length, 1, 'one artefact step');
  assert.equal(kept[0].with?.path, out);
  assert.equal(kept[0].if, 'always()', 'kept also when a step before it failed');
  assert.ok(steps.indexOf(kept[0]) > steps.indexOf(smoke[0]));
});
