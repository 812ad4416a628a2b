// The node side of bench_js_render: imports the same render script once and renders the same
// page data for the given seconds (data in and the page out as JSON text, as on the other side);
// prints the render count and the last page.
import { readFileSync } from 'fs';
import { pathToFileURL } from 'url';
const [scriptPath, dataPath, seconds] = process.argv.slice(2);
const { renderPage } = await import(pathToFileURL(scriptPath).href);
const dataText = readFileSync(dataPath, 'utf8');
let renders = 0;
let last;
const start = process.hrtime.bigint();
const end = start + BigInt(Math.round(Number(seconds) * 1e9));
while (process.hrtime.bigint() < end) {
  last = JSON.stringify(await renderPage(JSON.parse(dataText)));
  renders++;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(JSON.stringify({ renders, elapsed, result: JSON.parse(last) }) + '\n');
