// Loads a wasm-bindgen "bundler" package: its glue module, then its wasm file instantiated with
// the glue as the import object. A trap leaves an instance in the state it stopped in (its stack
// pointer where the trap left it), so every later call fails: `run` replaces the instance first.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A trap inside an instance, or the engine's stack running out while it ran.
export const isTrap = (e) => e instanceof WebAssembly.RuntimeError || e instanceof RangeError;

export class BindgenPackage {
  static async load(modulesDir, pkg, stem) {
    const dir = path.join(modulesDir, pkg);
    const module = await WebAssembly.compile(fs.readFileSync(path.join(dir, `${stem}_bg.wasm`)));
    const loaded = new BindgenPackage(dir, stem, module);
    await loaded.renew();
    return loaded;
  }

  constructor(dir, stem, module) {
    this.dir = dir;
    this.stem = stem;
    this.module = module;
    this.instances = 0;
    this.glue = null;
  }

  // A fresh instance with a fresh copy of the glue module (the glue caches views of the memory).
  async renew() {
    const glueName = `${this.stem}_bg.js`;
    const url = `${pathToFileURL(path.join(this.dir, glueName)).href}?instance=${this.instances++}`;
    const glue = await import(url);
    const instance = await WebAssembly.instantiate(this.module, { [`./${glueName}`]: glue });
    glue.__wbg_set_wasm(instance.exports);
    if (typeof instance.exports.__wbindgen_start === 'function') instance.exports.__wbindgen_start();
    this.glue?.__wbg_set_wasm(undefined);
    this.glue = glue;
  }

  // fn with the glue; after a trap the instance is replaced, then the error goes on.
  async run(fn) {
    try {
      return fn(this.glue);
    } catch (e) {
      if (isTrap(e)) await this.renew();
      throw e;
    }
  }
}

export function packageVersion(modulesDir, pkg) {
  const text = fs.readFileSync(path.join(modulesDir, pkg, 'package.json'), 'utf8');
  return JSON.parse(text).version;
}
