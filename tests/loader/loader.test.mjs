// The runtime search under Wine: real registry values in both views and the per-user hive, real
// version folders, and the stand-in runtime telling which DLL was loaded and with which kind.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, makeTempDir, paths, winPath } from '../wine/harness.mjs';
import { dllLayout, readRecords } from '../standin/standin.mjs';

const probe = join(paths.buildDir, 'wine-helpers', 'loader_probe.exe');
const E_FAIL = 0x80004005;

async function runProbe(args, env = {}) {
  const run = await launch(probe, args, { env, timeoutMs: 15000 });
  return run.exited;
}

async function reg(...args) {
  const end = await runProbe(['reg', ...args]);
  assert.equal(end.exit, 0, `reg ${args.join(' ')}: ${JSON.stringify(end)}`);
}

function layout(temp) {
  const record = join(temp.dir, 'record.jsonl');
  return {
    record,
    env: {
      ORVESSA_STANDIN_LOG: winPath(record),
      ORVESSA_STANDIN_BROWSER: 'none',
      'ProgramFiles(x86)': winPath(join(temp.dir, 'programs')),
    },
    versions: join(temp.dir, 'programs', 'Microsoft', 'EdgeWebView', 'Application'),
    loaded: () => readRecords(record).filter((r) => r.call === 'CreateWebViewEnvironmentWithOptionsInternal').map((r) => r.value),
  };
}

// The probe's exit code: 0 when the stand-in's environment arrived, else the failing result.
async function create(l, folder, expectedExit = 0) {
  const end = await runProbe(folder ? ['create', folder] : ['create'], l.env);
  assert.equal(end.exit, expectedExit, JSON.stringify({ end, loaded: l.loaded() }));
  return l.loaded();
}

after(async () => {
  await reg('clear');
});

const cases = [
  {
    name: 'a runtime registered only in the 32-bit view of the machine is found first',
    registry: { hklm32: 'a' },
    dlls: ['a'],
    expect: 'a',
  },
  {
    name: 'the 32-bit view wins over the 64-bit view and the user',
    registry: { hklm32: 'a', hklm64: 'b', hkcu: 'c' },
    dlls: ['a', 'b', 'c'],
    expect: 'a',
  },
  {
    name: 'a stale folder in the 32-bit view is passed over for the 64-bit view',
    registry: { hklm32: 'a', hklm64: 'b' },
    dlls: ['b'],
    expect: 'b',
  },
  {
    name: 'a per-user runtime is found by the third read',
    registry: { hkcu: 'c' },
    dlls: ['c'],
    expect: 'c',
  },
  {
    name: 'stale machine folders and a value of the wrong type lead to the user\'s runtime',
    registry: { hklm32: 'a', hklm64: 'dword', hkcu: 'c' },
    dlls: ['c'],
    expect: 'c',
  },
  {
    name: 'a registry value stored with a NUL of its own (read with two) names the runtime',
    registry: { hklm64: 'a' },
    doubled: true,
    dlls: ['a'],
    expect: 'a',
  },
  {
    name: 'every registry folder stale: the highest version folder holding the DLL',
    registry: { hklm32: 'a', hkcu: 'c' },
    dlls: [],
    versions: { '119.0.2151.97': true, '120.0.2210.91': true, '121.0.2277.83': false, '9.9.9.9': true },
    expect: 'versions/120.0.2210.91',
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const temp = makeTempDir();
    try {
      await reg('clear');
      const l = layout(temp);
      const folders = {};
      for (const name of ['a', 'b', 'c']) folders[name] = join(temp.dir, 'runtime-' + name);
      for (const name of c.dlls) dllLayout(folders[name]);
      for (const [place, name] of Object.entries(c.registry)) {
        if (name === 'dword') await reg('set-dword', place);
        else await reg(c.doubled ? 'set-doubled' : 'set', place, winPath(folders[name]));
      }
      for (const [version, withDll] of Object.entries(c.versions || {})) {
        if (withDll) dllLayout(join(l.versions, version));
        else mkdirSync(join(l.versions, version, 'EBWebView', 'x64'), { recursive: true });
      }
      const loaded = await create(l);
      assert.equal(loaded.length, 1);
      const expected = c.expect.startsWith('versions/')
        ? join(l.versions, c.expect.slice('versions/'.length))
        : folders[c.expect];
      assert.equal(loaded[0].dll, winPath(join(expected, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll')));
      assert.equal(loaded[0].kind, 0);
      assert.equal(loaded[0].first, 1);
      assert.equal(loaded[0].user_data_folder, 'C:\\probe-user-data');
    } finally {
      temp.cleanup();
    }
  });
}

test('the version scan compares numbers, skips names that are not versions and needs a regular file', async () => {
  const temp = makeTempDir();
  try {
    await reg('clear');
    const l = layout(temp);
    for (const name of ['9.9.9.9', '10.0.0.0', '120.0.2210', '120.0.2210.91.1', '120.0.2210.x', '5000000000.0.0.0']) {
      dllLayout(join(l.versions, name));
    }
    // A directory where the DLL should be does not count.
    mkdirSync(join(l.versions, '11.0.0.0', 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'), { recursive: true });
    const loaded = await create(l);
    assert.equal(loaded.length, 1);
    assert.equal(loaded[0].dll, winPath(join(l.versions, '10.0.0.0', 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll')));
  } finally {
    temp.cleanup();
  }
});

test('a browser folder is used as given, with runtime kind 1; without its DLL the call fails', async () => {
  const temp = makeTempDir();
  try {
    await reg('clear');
    const l = layout(temp);
    const fixed = join(temp.dir, 'fixed runtime');
    dllLayout(fixed);
    const loaded = await create(l, winPath(fixed));
    assert.equal(loaded.length, 1);
    assert.equal(loaded[0].kind, 1);
    assert.equal(loaded[0].dll, winPath(join(fixed, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll')));
    const missing = await create(l, winPath(join(temp.dir, 'nowhere')), E_FAIL);
    assert.equal(missing.length, 1, 'nothing more was loaded');
  } finally {
    temp.cleanup();
  }
});

test('with no runtime anywhere the call fails with E_FAIL and calls no handler', async () => {
  const temp = makeTempDir();
  try {
    await reg('clear');
    const l = layout(temp);
    mkdirSync(l.versions, { recursive: true });
    assert.deepEqual(await create(l, null, E_FAIL), []);
    // A registry value naming a folder without the DLL changes nothing.
    await reg('set', 'hkcu', winPath(join(temp.dir, 'gone')));
    assert.deepEqual(await create(l, null, E_FAIL), []);
  } finally {
    temp.cleanup();
  }
});
