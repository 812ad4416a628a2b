// The node side of bench_js_render: imports the same render script once and, per task, runs the
// same generated wrapper with the page data pasted in, in one context, for the given seconds;
// prints the render count and the last wire.
import { readFileSync } from 'fs';
import { pathToFileURL } from 'url';
import vm from 'vm';
const [scriptPath, wrapperPath, dataPath, seconds] = process.argv.slice(2);
const ns = await import(pathToFileURL(scriptPath).href);
const [head, tail] = readFileSync(wrapperPath, 'utf8').split('@DATA@');
const dataText = readFileSync(dataPath, 'utf8');
let renders = 0;
let wire;
const start = process.hrtime.bigint();
const end = start + BigInt(Math.round(Number(seconds) * 1e9));
while (process.hrtime.bigint() < end) {
  const fn = vm.runInThisContext(head + dataText + tail, { filename: 'eval_script' });
  wire = await fn(ns);
  renders++;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(JSON.stringify({ renders, elapsed, wire }) + '\n');
