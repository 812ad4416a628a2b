// The MathJax peer of the formula benchmark: TeX to SVG with mathjax-full (bench/mathjax, installed
// by `scripts/setup.sh --bench`), timed inside node. One JSON request per line on stdin:
//   {"op":"tex2svg","formulas":[{"latex":L,"display":B},...]} -> {"ms":[total],"svgs":N,"errors":E,"bytes":B}
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, 'mathjax', 'package.json'));
const { mathjax } = require('mathjax-full/js/mathjax.js');
const { TeX } = require('mathjax-full/js/input/tex.js');
const { SVG } = require('mathjax-full/js/output/svg.js');
const { liteAdaptor } = require('mathjax-full/js/adaptors/liteAdaptor.js');
const { RegisterHTMLHandler } = require('mathjax-full/js/handlers/html.js');
const { AllPackages } = require('mathjax-full/js/input/tex/AllPackages.js');

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const doc = mathjax.document('', {
  InputJax: new TeX({ packages: AllPackages }),
  OutputJax: new SVG({ fontCache: 'none' }),
});

const ops = {
  tex2svg: ({ formulas }) => {
    const t0 = process.hrtime.bigint();
    const svgs = formulas.map(({ latex, display }) => adaptor.outerHTML(doc.convert(latex, { display })));
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    return {
      ms: [ms],
      svgs: svgs.length,
      errors: svgs.filter((s) => s.includes('data-mjx-error') || s.includes('merror')).length,
      bytes: svgs.reduce((n, s) => n + s.length, 0),
    };
  },
};

process.stdout.write('{"ready":true}\n');
for await (const line of readline.createInterface({ input: process.stdin, crlfDelay: Infinity })) {
  const request = JSON.parse(line);
  process.stdout.write(`${JSON.stringify(ops[request.op](request))}\n`);
}
