// The node side of bench_js_render_pool: a worker_threads pool of 4, each worker importing the
// same render script and running, per task, the same generated wrapper with the name and the page
// data pasted in (its request id fresh for each task). The main thread keeps the given number of
// tasks in flight and prints the rate, the latencies and one page.
import { Worker, isMainThread, parentPort, workerData } from 'worker_threads';
import { readFileSync } from 'fs';
import { pathToFileURL, fileURLToPath } from 'url';
import vm from 'vm';
import { freshPageData } from './request_ids.mjs';

if (isMainThread) {
  const [scriptPath, wrapperPath, dataPath, idPlaceholder, tasksText, inFlightText] = process.argv.slice(2);
  const tasks = Number(tasksText);
  const inFlight = Number(inFlightText);
  const dataText = readFileSync(dataPath, 'utf8');
  const workers = [];
  for (let i = 0; i < 4; i++) {
    const w = new Worker(fileURLToPath(import.meta.url), { workerData: { scriptPath, wrapperPath, idPlaceholder } });
    w.pending = new Map();
    w.on('message', ({ id, wire }) => { const done = w.pending.get(id); w.pending.delete(id); done(wire); });
    workers.push(w);
  }
  await Promise.all(workers.map((w) => new Promise((ready) => w.once('online', ready))));
  let next = 0, sent = 0, last;
  const latencies = [];
  const run = (w) => new Promise((done) => {
    const id = next++;
    w.pending.set(id, done);
    w.postMessage({ id, dataText });
  });
  const start = process.hrtime.bigint();
  const client = async (w) => {
    while (sent < tasks) {
      sent++;
      const t0 = process.hrtime.bigint();
      last = await run(w);
      latencies.push(Number(process.hrtime.bigint() - t0) / 1e6);
    }
  };
  const clients = [];
  for (let i = 0; i < inFlight; i++) clients.push(client(workers[i % workers.length]));
  await Promise.all(clients);
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  process.stdout.write(JSON.stringify({ tasks, elapsed, p50: at(0.5), p99: at(0.99), wire: last }) + '\n');
  for (const w of workers) w.terminate();
} else {
  const ns = await import(pathToFileURL(workerData.scriptPath).href);
  const [head, tail] = readFileSync(workerData.wrapperPath, 'utf8').split('@DATA@');
  parentPort.on('message', async ({ id, dataText }) => {
    const data = freshPageData(dataText, workerData.idPlaceholder)();
    const fn = vm.runInThisContext(head + data + tail, { filename: 'eval_script' });
    parentPort.postMessage({ id, wire: await fn(ns) });
  });
}
