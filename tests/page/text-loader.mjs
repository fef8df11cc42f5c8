// Module hooks: a shader source file is a module whose default export is its text.
import { readFile } from 'node:fs/promises';

const TEXT = /\.(vert|frag|glsl)$/;

export async function load(url, context, nextLoad) {
  if (!TEXT.test(new URL(url).pathname)) return nextLoad(url, context);
  const text = await readFile(new URL(url), 'utf8');
  return { format: 'module', source: 'export default ' + JSON.stringify(text) + ';', shortCircuit: true };
}
