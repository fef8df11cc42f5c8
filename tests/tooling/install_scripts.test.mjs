// Every Node package with an install script is decided on in package.json's allowScripts, as npm's
// `install-scripts approve` writes it: npm then runs exactly those (esbuild's puts its platform
// binary in place) and prints no advisory, today and once it blocks every script not approved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const read = (file) => JSON.parse(readFileSync(join(REPO, file), 'utf8'));

test('every locked package with an install script has its entry in allowScripts', () => {
  const allowed = read('package.json').allowScripts ?? {};
  const withScripts = Object.entries(read('package-lock.json').packages)
    .filter(([, entry]) => entry.hasInstallScript)
    .map(([path, entry]) => ({ name: path.replace(/^.*node_modules\//, ''), version: entry.version }));
  assert.ok(withScripts.length > 0, 'esbuild has one');
  for (const { name, version } of withScripts) {
    const decision = allowed[name] ?? allowed[`${name}@${version}`];
    assert.equal(typeof decision, 'boolean', `${name}@${version} is neither approved nor denied`);
  }
  assert.equal(allowed.esbuild, true, 'esbuild puts its binary in place by its script');
});
