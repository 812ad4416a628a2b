// Ends the worker once the service that started it is gone. While a job runs the main thread reads
// no input, so the end of standard input alone would not end it: a thread of its own looks at the
// parent every half second and kills the whole process when another process has adopted it.
import { Worker } from 'node:worker_threads';

const WATCH = `
const { workerData: parent } = require('node:worker_threads');
setInterval(() => {
  if (process.ppid !== parent) process.kill(process.pid, 'SIGKILL');
}, 500);
`;

export function endWithParent() {
  new Worker(WATCH, { eval: true, workerData: process.ppid }).unref();
}
