// The node side of bench_js_script: runs the same script with the same arguments in a new
// context per call for the given seconds; prints the call count and the last result as JSON.
const vm = require('vm');
const fs = require('fs');
const [scriptPath, argsPath, seconds] = process.argv.slice(2);
const source = fs.readFileSync(scriptPath, 'utf8');
const argsText = fs.readFileSync(argsPath, 'utf8');
const script = new vm.Script(source, { filename: 'eval_script' });
let calls = 0;
let last;
const end = process.hrtime.bigint() + BigInt(Math.round(Number(seconds) * 1e9));
const start = process.hrtime.bigint();
while (process.hrtime.bigint() < end) {
  // Arguments arrive as text and the result leaves as text, as on the other side.
  last = JSON.stringify(script.runInNewContext({ args: JSON.parse(argsText) }));
  calls++;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(JSON.stringify({ calls, elapsed, result: JSON.parse(last) }) + '\n');
