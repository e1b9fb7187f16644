// The .zip of what the page shows: built in a Web Worker, with progress and
// a way to stop; on the page's thread where no worker can start.
import workerSource from '../../build/wasm/web/zip_worker_source.js';
import {buildZip} from './zip_worker.js';

let workerUrl = null;

function startWorker() {
  try {
    if (!workerUrl) workerUrl = URL.createObjectURL(new Blob([workerSource], {type: 'text/javascript'}));
    return new Worker(workerUrl);
  } catch (e) {
    return null;
  }
}

// plan: {configuration, items: [{folder} or {prefix, run() -> {bytes,
// tool, words}, tree() -> Map of path -> bytes}]}: the worker runs the
// tools on each image's bytes itself; where no worker starts, the trees are
// the page's own. onProgress(fraction, or null while the tools write). Gives
// {promise (resolves to a Blob, or null when cancelled), cancel()}.
export function makeZip(plan, onProgress) {
  const worker = startWorker();
  if (!worker) {
    const entries = [];
    for (const item of plan.items) {
      if (item.folder) entries.push([item.folder, null]);
      else for (const [path, bytes] of item.tree()) entries.push([item.prefix + path, bytes]);
    }
    const promise = buildZip(entries).then((chunks) => new Blob(chunks, {type: 'application/zip'}));
    return {promise, cancel() {}};
  }
  let settle = null;
  const promise = new Promise((resolve, reject) => {
    settle = resolve;
    worker.onmessage = ({data}) => {
      if (data.zip) {
        worker.terminate();
        resolve(data.zip);
      } else if (data.error) {
        worker.terminate();
        reject(new Error(data.error));
      } else {
        onProgress(data.extracting ? null : data.total ? data.bytes / data.total : 1);
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message));
    };
  });
  const items = [];
  const transfer = [];
  for (const item of plan.items) {
    if (item.folder) {
      items.push({folder: item.folder});
      continue;
    }
    const {bytes, tool, words} = item.run();
    items.push({prefix: item.prefix, bytes, tool, words});
    transfer.push(bytes.buffer);
  }
  worker.postMessage({plan: {configuration: plan.configuration, items}}, transfer);
  return {
    promise,
    cancel() {
      worker.terminate();
      settle(null);
    },
  };
}
