// The typesetting worker: one request per message on stdin ({id, op, ...arguments}), one answer
// per message on stdout ({id, ok, result} or {id, ok: false, error}); file bytes and the texts of
// format jobs travel as raw blobs through the transfer file the engine gives as descriptor 3
// (frames.mjs). Ops: compile,
// format, kinds (of the top-level syntax nodes), convert, versions. A ready line with the
// versions comes first.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Blobbed, CompileOp } from './compile.mjs';
import { Compilers } from './compilers.mjs';
import { readFrames, writeFrame } from './frames.mjs';
import { endWithParent } from './lifeline.mjs';
import { formatOrErrors, topLevelKinds } from './syntax.mjs';
import { BindgenPackage, packageVersion } from './wasm.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const modulesDir = path.join(here, 'node_modules');
const require = createRequire(path.join(here, 'package.json'));

// Standard output carries the protocol only.
const STDIN = 0;
const STDOUT = 1;
const TRANSFER = 3;
const answer = (value, blobs) => writeFrame(STDOUT, TRANSFER, value, blobs);
console.log = console.info = console.warn = console.error;

endWithParent();

const dataHome = process.env.XDG_DATA_HOME;
if (!dataHome || !process.env.XDG_CACHE_HOME) {
  console.error('typst worker: XDG_DATA_HOME and XDG_CACHE_HOME must name the private folder');
  process.exit(2);
}
try {
  fs.fstatSync(TRANSFER);
} catch {
  console.error('typst worker: descriptor 3 must be the transfer file');
  process.exit(2);
}
// A folder that never exists: nothing outside the shadow map is found below it.
const root = path.join(path.dirname(dataHome), 'no-root');
const packagesDir = path.join(dataHome, 'typst', 'packages');

const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');
const { Resvg } = require('@resvg/resvg-js');
const typstyle = await BindgenPackage.load(modulesDir, '@typstyle/typstyle-wasm-bundler', 'typstyle_wasm');
const mitex = await BindgenPackage.load(modulesDir, 'mitex-wasm', 'mitex_wasm');

let rendererPromise = null;
const renderer = () => {
  rendererPromise ??= (async () => {
    const dir = path.join(modulesDir, '@myriaddreamin/typst-ts-renderer/pkg');
    const glue = await import(pathToFileURL(path.join(dir, 'typst_ts_renderer.mjs')).href);
    glue.initSync({ module: fs.readFileSync(path.join(dir, 'typst_ts_renderer_bg.wasm')) });
    return new glue.TypstRenderer();
  })();
  return rendererPromise;
};

const compilers = new Compilers(NodeCompiler, root);
const compileOp = new CompileOp({ compilers, root, packagesDir, renderer, Resvg });

const versions = {
  node: process.versions.node,
  compiler: packageVersion(modulesDir, '@myriaddreamin/typst-ts-node-compiler'),
  renderer: packageVersion(modulesDir, '@myriaddreamin/typst-ts-renderer'),
  typstyle: packageVersion(modulesDir, '@typstyle/typstyle-wasm-bundler'),
  mitex: packageVersion(modulesDir, 'mitex-wasm'),
  resvg: packageVersion(modulesDir, '@resvg/resvg-js'),
};

function typstVersion() {
  const compiler = compilers.forFonts([]);
  try {
    compiler.mapShadow(`${root}/main.typ`, Buffer.from('#metadata(str(sys.version)) <v>\n'));
    const result = compiler.compile({ mainFilePath: `${root}/main.typ` });
    if (!result.result) return null;
    return compiler.query(result.result, { selector: '<v>', field: 'value' })[0] ?? null;
  } finally {
    compiler.resetShadow();
  }
}

const ops = {
  compile: (args, blobs) => compileOp.run(args, blobs),
  // The text in and out as a blob.
  format: async ({ text, config }, blobs) => {
    if (!Number.isInteger(text) || text < 0 || text >= blobs.length) throw new Error('text names no blob');
    const out = await typstyle.run((glue) => formatOrErrors(glue, blobs[text].toString('utf8'), config ?? {}));
    return new Blobbed({ ...out, text: 0 }, [Buffer.from(out.text, 'utf8')]);
  },
  kinds: ({ text }) => {
    if (typeof text !== 'string') throw new Error('text must be a string');
    return typstyle.run((glue) => ({ kinds: topLevelKinds(glue, text) }));
  },
  convert: async ({ formulas }) => {
    if (!Array.isArray(formulas)) throw new Error('formulas must be a list');
    const noSpec = new Uint8Array();
    const results = [];
    for (const latex of formulas) {
      try {
        results.push({ typst: await mitex.run((glue) => glue.convert_math(String(latex), noSpec)) });
      } catch (e) {
        results.push({ error: String(e?.message ?? e) });
      }
    }
    return { results };
  },
  versions: () => {
    versions.typst ??= typstVersion();
    return versions;
  },
};

// An op answers its result, or {result, blobs} with the Buffers its result refers to by index.
async function handle({ message, blobs, error }) {
  const id = message?.id ?? null;
  if (error) return [{ id, ok: false, error }];
  const run = ops[message.op];
  if (!run) return [{ id, ok: false, error: `unknown op: ${message.op}` }];
  try {
    const out = await run(message, blobs);
    if (out instanceof Blobbed) return [{ id, ok: true, result: out.result }, out.blobs];
    return [{ id, ok: true, result: out }];
  } catch (e) {
    return [{ id, ok: false, error: String(e?.message ?? e) }];
  }
}

answer({ ready: true, versions });
for (const frame of readFrames(STDIN, TRANSFER)) {
  answer(...(await handle(frame)));
  compileOp.tidy();
}
