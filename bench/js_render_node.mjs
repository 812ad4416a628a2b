// The node side of bench_js_render: imports the same render script once and, per task, runs the
// same generated wrapper with the page data pasted in (its request id fresh for each task), in
// one context, for the given seconds; prints the render count and the last wire.
import { readFileSync } from 'fs';
import { pathToFileURL } from 'url';
import vm from 'vm';
import { freshPageData } from './request_ids.mjs';
const [scriptPath, wrapperPath, dataPath, idPlaceholder, seconds] = process.argv.slice(2);
const ns = await import(pathToFileURL(scriptPath).href);
const [head, tail] = readFileSync(wrapperPath, 'utf8').split('@DATA@');
const pageData = freshPageData(readFileSync(dataPath, 'utf8'), idPlaceholder);
let renders = 0;
let wire;
const start = process.hrtime.bigint();
const end = start + BigInt(Math.round(Number(seconds) * 1e9));
while (process.hrtime.bigint() < end) {
  const fn = vm.runInThisContext(head + pageData() + tail, { filename: 'eval_script' });
  wire = await fn(ns);
  renders++;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(JSON.stringify({ renders, elapsed, wire }) + '\n');
