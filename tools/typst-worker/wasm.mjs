// Loads a wasm-bindgen "bundler" package: its glue module, then its wasm file through
// WebAssembly.instantiate with the glue as the import object.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export async function loadBindgenPackage(modulesDir, pkg, stem) {
  const dir = path.join(modulesDir, pkg);
  const glueName = `${stem}_bg.js`;
  const glue = await import(pathToFileURL(path.join(dir, glueName)).href);
  const bytes = fs.readFileSync(path.join(dir, `${stem}_bg.wasm`));
  const { instance } = await WebAssembly.instantiate(bytes, { [`./${glueName}`]: glue });
  glue.__wbg_set_wasm(instance.exports);
  if (typeof instance.exports.__wbindgen_start === 'function') instance.exports.__wbindgen_start();
  return glue;
}

export function packageVersion(modulesDir, pkg) {
  const text = fs.readFileSync(path.join(modulesDir, pkg, 'package.json'), 'utf8');
  return JSON.parse(text).version;
}
