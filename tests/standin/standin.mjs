// Installs the stand-in WebView2 runtime for a Wine test and reads what it recorded.
//
//   installStandin(temp, { version })  copies the stand-in into <temp>/programs/Microsoft/
//       EdgeWebView/Application/<version>/EBWebView/x64 and returns { env, records(), dll }:
//       env makes the program find it through the versions folder ("ProgramFiles(x86)") and
//       names the record file; records() parses the whole JSON lines written so far.
//   versionsFolder(temp)               the Unix path of that versions folder
//   dllLayout(folder)                  copies the stand-in below folder/EBWebView/x64
import { copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { paths, winPath } from '../wine/harness.mjs';

export const standinDir = join(paths.buildDir, 'standin');

export function dllLayout(folder) {
  const x64 = join(folder, 'EBWebView', 'x64');
  mkdirSync(x64, { recursive: true });
  for (const name of ['EmbeddedBrowserWebView.dll', 'standin_browser.exe']) {
    copyFileSync(join(standinDir, name), join(x64, name));
  }
  return join(x64, 'EmbeddedBrowserWebView.dll');
}

export function versionsFolder(temp) {
  return join(temp.dir, 'programs', 'Microsoft', 'EdgeWebView', 'Application');
}

// The file grows while a test reads it: a line still being written (no newline yet) is left for
// the next read.
export function readRecords(recordPath) {
  if (!existsSync(recordPath)) return [];
  return readFileSync(recordPath, 'utf8')
    .split('\n')
    .slice(0, -1)
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line));
}

export function installStandin(temp, { version = '130.0.2849.56' } = {}) {
  const dll = dllLayout(join(versionsFolder(temp), version));
  const recordPath = join(temp.dir, 'standin-record.jsonl');
  return {
    dll,
    recordPath,
    env: {
      'ProgramFiles(x86)': winPath(join(temp.dir, 'programs')),
      ORVESSA_STANDIN_LOG: winPath(recordPath),
    },
    records: () => readRecords(recordPath),
  };
}

// The records of one web view (by its environment's number), and the calls by name.
// The settings the host gives every page, as the stand-in records them.
export const SETTINGS = Object.freeze({
  IsScriptEnabled: true,
  AreDevToolsEnabled: false,
  IsZoomControlEnabled: false,
  IsStatusBarEnabled: false,
  IsGeneralAutofillEnabled: true,
  IsPinchZoomEnabled: false,
  IsSwipeNavigationEnabled: false,
});

export const ofView = (records, view) => records.filter((r) => r.view === view);
export const calls = (records, name) => records.filter((r) => r.call === name);
