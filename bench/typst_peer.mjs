// The in-process peer of the typesetting benchmarks: node calling the same libraries as the
// worker, timed inside node. One JSON request per line on stdin, one answer per line on stdout.
//   {"op":"format","text":T,"config":C,"n":N}  -> {"ms":[...],"text":formatted}
//   {"op":"empty","n":N}                        -> {"ms":[...]}
//   {"op":"compile_dir","dir":D,"n":N}          -> {"ms":[...],"pages":P,"bytes":B} (D/main.typ to PDF,
//                                                  files read from the folder itself)
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const workerDir = process.env.QUILLO_TYPST_WORKER || path.join(here, '..', 'tools', 'typst-worker');
const { BindgenPackage } = await import(pathToFileURL(path.join(workerDir, 'wasm.mjs')).href);
const { formatOrErrors } = await import(pathToFileURL(path.join(workerDir, 'syntax.mjs')).href);
const modulesDir = path.join(workerDir, 'node_modules');
const typstyle = (await BindgenPackage.load(modulesDir, '@typstyle/typstyle-wasm-bundler', 'typstyle_wasm')).glue;

const require = createRequire(path.join(workerDir, 'package.json'));
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');
const compilers = new Map();
const compilerFor = (dir) => {
  if (!compilers.has(dir)) compilers.set(dir, NodeCompiler.create({ workspace: dir }));
  return compilers.get(dir);
};

const versions = { typstyle: '0.14.4' };
const time = (fn) => {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return [Number(process.hrtime.bigint() - t0) / 1e6, out];
};

const ops = {
  format: ({ text, config, n }) => {
    const ms = [];
    let out = '';
    for (let i = 0; i < n; i++) {
      const [t, r] = time(() => formatOrErrors(typstyle, text, config).text);
      ms.push(t);
      out = r;
    }
    return { ms, text: out };
  },
  compile_dir: ({ dir, n }) => {
    const compiler = compilerFor(dir);
    const ms = [];
    let pages = 0, bytes = 0;
    for (let i = 0; i < n; i++) {
      const [t, pdf] = time(() => {
        const result = compiler.compile({ mainFilePath: path.join(dir, 'main.typ'), resetRead: true });
        const error = result.takeError();
        if (error || !result.result) {
          const why = (error?.shortDiagnostics ?? []).map((d) => d.message).join('; ');
          throw new Error(`peer compilation failed: ${why}`);
        }
        pages = result.result.numOfPages;
        const out = compiler.pdf(result.result, {});
        compiler.evictCache(10);
        return out;
      });
      ms.push(t);
      bytes = pdf.length;
    }
    return { ms, pages, bytes };
  },
  empty: ({ n }) => {
    const ms = [];
    for (let i = 0; i < n; i++) ms.push(time(() => JSON.stringify(versions))[0]);
    return { ms };
  },
};

process.stdout.write('{"ready":true}\n');
for await (const line of readline.createInterface({ input: process.stdin, crlfDelay: Infinity })) {
  const request = JSON.parse(line);
  process.stdout.write(`${JSON.stringify(ops[request.op](request))}\n`);
}
