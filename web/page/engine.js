// The page's side of the worker (worker.js): the compiled programs, a pool
// of at most two workers, and run(op, args), which queues a job for one of
// them. Each worker runs one job at a time; jobs wait in order. A job of a
// group (the cards) can be cancelled: queued ones are dropped, running ones
// end with their worker, which is replaced.
import programs from 'pixfold:programs';
import workerSource from 'pixfold:worker';
import { toBytes } from '../bytes.js';

export const canEmbed = 'embed' in programs;
export const canPrepare = 'prepare' in programs;

const modules = {};
const compiled = Promise.all(Object.entries(programs).map(async ([key, wasm]) => {
  modules[key] = await WebAssembly.compile(toBytes(wasm));
}));
const workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
const poolSize = Math.max(1, Math.min(2, navigator.hardwareConcurrency || 1));
const idle = [];
const busy = new Map();
const queue = [];
let nextJob = 1;

function newWorker() {
  const worker = new Worker(workerUrl);
  const calls = new Map();
  worker.onmessage = (e) => {
    const call = calls.get(e.data.id);
    calls.delete(e.data.id);
    // A job's error as thrown in the worker, of the same kind where it is a TypeError.
    if (call) (e.data.ok ? call.resolve(e.data.value) : call.reject(new (e.data.name === 'TypeError' ? TypeError : Error)(e.data.error)));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    for (const call of calls.values()) call.reject(new Error(e.message || 'the worker stopped'));
    calls.clear();
  };
  const send = (message, transfer) => new Promise((resolve, reject) => {
    const id = nextJob++;
    calls.set(id, { resolve, reject });
    worker.postMessage({ id, ...message }, transfer || []);
  });
  return { worker, send, ready: send({ op: 'init', programs: modules }) };
}

function pump() {
  while (queue.length > 0 && (idle.length > 0 || busy.size < poolSize)) {
    const handle = idle.pop() || newWorker();
    const job = queue.shift();
    busy.set(handle, job);
    handle.ready.then(() => handle.send({ op: job.op, args: job.args }, job.transfer))
      .then(job.resolve, job.reject)
      .finally(() => {
        if (busy.get(handle) === job) {
          busy.delete(handle);
          idle.push(handle);
        }
        pump();
      });
  }
}

// Ready once the programs are compiled; the first worker starts at once,
// and the first job waits for it.
export const ready = compiled.then(() => {
  idle.push(newWorker());
});

export function run(op, args, { group = null, transfer } = {}) {
  return ready.then(() => new Promise((resolve, reject) => {
    queue.push({ op, args, group, transfer, resolve, reject });
    pump();
  }));
}

// What a cancelled job rejects with.
export class Cancelled extends Error {}

export function cancel(group) {
  for (let i = queue.length - 1; i >= 0; i--) {
    if (queue[i].group === group) queue.splice(i, 1)[0].reject(new Cancelled('cleared'));
  }
  for (const [handle, job] of busy) {
    if (job.group !== group) continue;
    handle.worker.terminate();
    busy.delete(handle);
    job.reject(new Cancelled('cleared'));
  }
  pump();
}
