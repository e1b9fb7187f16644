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

// entries: [[path, bytes or null], ...]; onProgress(fraction). Gives
// {promise (resolves to a Blob, or null when cancelled), cancel()}.
export function makeZip(entries, onProgress) {
  const worker = startWorker();
  if (!worker) {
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
        onProgress(data.total ? data.bytes / data.total : 1);
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message));
    };
  });
  worker.postMessage({entries});
  return {
    promise,
    cancel() {
      worker.terminate();
      settle(null);
    },
  };
}
