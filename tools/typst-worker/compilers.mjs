// One engine compiler per font configuration (font folders and a fingerprint of their listings).
// The configuration without folders lives as long as the worker; at most LIMIT others are kept,
// least recently used first out.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const LIMIT = 4;

function listingFingerprint(dirs) {
  const hash = crypto.createHash('sha256');
  const walk = (dir, rel) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      hash.update(`!${rel}\n`);
      return;
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const entry of entries) {
      const full = path.join(dir, entry.name);
      const name = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        walk(full, name);
      } else {
        try {
          const st = fs.statSync(full);
          hash.update(`${name}\t${st.size}\t${st.mtimeMs}\n`);
        } catch {
          hash.update(`?${name}\n`);
        }
      }
    }
  };
  for (const dir of dirs) {
    hash.update(`#${dir}\n`);
    walk(dir, '');
  }
  return hash.digest('hex');
}

export class Compilers {
  constructor(NodeCompiler, root) {
    this.NodeCompiler = NodeCompiler;
    this.root = root;
    this.base = null;
    this.byFonts = new Map();
  }

  create(dirs) {
    const args = { workspace: this.root };
    if (dirs.length) args.fontArgs = [{ fontPaths: dirs }];
    return this.NodeCompiler.create(args);
  }

  forFonts(dirs) {
    if (!dirs.length) {
      if (!this.base) this.base = this.create([]);
      return this.base;
    }
    const key = `${JSON.stringify(dirs)}\n${listingFingerprint(dirs)}`;
    let compiler = this.byFonts.get(key);
    if (compiler) {
      this.byFonts.delete(key);
    } else {
      compiler = this.create(dirs);
      while (this.byFonts.size >= LIMIT) this.byFonts.delete(this.byFonts.keys().next().value);
    }
    this.byFonts.set(key, compiler);
    return compiler;
  }

  get size() {
    return this.byFonts.size + (this.base ? 1 : 0);
  }
}
