// The compile op: a file set (shadow map, each file a blob of the request) in, PDF bytes or one
// SVG or PNG per page out (PDF and PNG as blobs of the answer), or the error diagnostics of the
// compiler.
import fs from 'node:fs';
import path from 'node:path';
import { splitPages } from './svg_pages.mjs';

const SEVERITY = { 1: 'error', 2: 'warning', 3: 'info', 4: 'hint' };

const NOT_FOUND = /^file not found \(searched at (.+)\)$/;

function relativeTo(root, p) {
  if (p === root) return '';
  return p.startsWith(`${root}/`) ? p.slice(root.length + 1) : p;
}

// A result that refers to blobs of the answer by index.
export class Blobbed {
  constructor(result, blobs) {
    this.result = result;
    this.blobs = blobs;
  }
}

export class CompileOp {
  constructor({ compilers, root, packagesDir, renderer, Resvg }) {
    this.compilers = compilers;
    this.root = root;
    this.packagesDir = packagesDir;
    this.renderer = renderer;  // () => Promise<TypstRenderer>, loaded on first use
    this.Resvg = Resvg;
    this.used = null;  // the compiler of the last job, until tidied
  }

  packageDir(pkg) {
    for (const part of [pkg.namespace, pkg.name, pkg.version]) {
      if (typeof part !== 'string' || !/^[A-Za-z0-9._-]+$/.test(part) || part === '.' || part === '..') {
        throw new Error(`invalid package spec: ${JSON.stringify(part)}`);
      }
    }
    return path.join(this.packagesDir, pkg.namespace, pkg.name, pkg.version);
  }

  mapFiles(compiler, dir, files, blobs) {
    for (const [name, index] of Object.entries(files ?? {})) {
      const parts = name.split('/');
      if (name.startsWith('/') || parts.some((p) => p === '' || p === '.' || p === '..')) {
        throw new Error(`invalid file path: ${JSON.stringify(name)}`);
      }
      if (!Number.isInteger(index) || index < 0 || index >= blobs.length) {
        throw new Error(`file ${JSON.stringify(name)} names no blob`);
      }
      compiler.mapShadow(`${dir}/${name}`, blobs[index]);
    }
  }

  // The path below the root of a file the compiler looked for and did not find, else null.
  missingFile(message) {
    const found = NOT_FOUND.exec(message);
    if (!found || !found[1].startsWith(`${this.root}/`)) return null;
    return found[1].slice(this.root.length + 1);
  }

  diagnostics(compiler, error) {
    let list;
    try {
      list = compiler.fetchDiagnostics(error);
    } catch {
      list = error.shortDiagnostics;
    }
    return list.map((d) => ({
      severity: SEVERITY[d.severity] ?? String(d.severity),
      message: d.message,
      missing: this.missingFile(d.message),
      path: d.package ? relativeTo(this.packagesDir, d.path) : relativeTo(this.root, d.path),
      package: d.package ?? '',
      range: d.range ?? null,
    }));
  }

  async run(args, blobs = []) {
    const format = args.format ?? 'pdf';
    if (!['pdf', 'svg', 'png'].includes(format)) throw new Error(`unknown format: ${format}`);
    if (!Number.isInteger(args.files?.['main.typ'])) throw new Error('files must hold main.typ');
    const compiler = this.compilers.forFonts(args.fonts?.dirs ?? []);
    try {
      this.mapFiles(compiler, this.root, args.files, blobs);
      for (const pkg of args.packages ?? []) {
        const dir = this.packageDir(pkg);
        fs.mkdirSync(dir, { recursive: true });
        this.mapFiles(compiler, dir, pkg.files, blobs);
      }
      const result = compiler.compile({ mainFilePath: `${this.root}/main.typ`, resetRead: true });
      const error = result.takeError();
      if (error || !result.result) {
        const diagnostics = error ? this.diagnostics(compiler, error) : [];
        return { compiled: false, diagnostics: diagnostics.filter((d) => d.severity === 'error') };
      }
      const doc = result.result;
      const pages = doc.numOfPages;
      if (format === 'pdf') {
        const opts = {};
        if (typeof args.creation_timestamp === 'number') opts.creationTimestamp = args.creation_timestamp;
        return new Blobbed({ compiled: true, pages, pdf: 0 }, [compiler.pdf(doc, opts)]);
      }
      const renderer = await this.renderer();
      const session = renderer.session_from_artifact(compiler.vector(doc), 'vector');
      const sizes = [];
      try {
        const info = session.pages_info;
        for (let i = 0; i < info.page_count; i++) {
          const page = info.page(i);
          sizes.push({ width: page.width_pt, height: page.height_pt });
          page.free();
        }
        info.free();
      } finally {
        session.free();
      }
      const svgs = splitPages(compiler.plainSvg(doc), sizes);
      if (format === 'svg') return { compiled: true, pages, svg: svgs };
      const zoom = Math.max(Number(args.scale ?? 2), 0.5) * 0.75;
      const png = svgs.map((svg) =>
        new this.Resvg(svg, { fitTo: { mode: 'zoom', value: zoom }, font: { loadSystemFonts: false } })
          .render()
          .asPng(),
      );
      return new Blobbed({ compiled: true, pages, png: png.map((_, i) => i) }, png);
    } finally {
      this.used = compiler;
    }
  }

  // After the answer is out: the file set is dropped and old cache entries of the engine go.
  tidy() {
    if (!this.used) return;
    this.used.resetShadow();
    this.used.evictCache(10);
    this.used = null;
  }
}
