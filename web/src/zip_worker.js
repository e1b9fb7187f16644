// Builds a .zip off the page's thread: the images and the tools' choice in,
// their trees written by the tools here, progress and the archive out.
// Every entry is marked as made on Unix, with Unix permissions, so that
// unzip, 7-Zip, bsdtar and Python take its names as the UTF-8 they are (the
// UTF-8 flag is set on each name that is not ASCII).
import {Zip, ZipDeflate, ZipPassThrough} from 'fflate';

import {Image, configure} from './engine.js';

const UNIX = 3;
// Folders rwxr-xr-x, files rw-r--r--, in the high half; the low half's 0x10
// marks a folder for MS-DOS readers.
const FOLDER_ATTRIBUTES = ((0o040755 << 16) | 0x10) >>> 0;
const FILE_ATTRIBUTES = (0o100644 << 16) >>> 0;

// entries: [[path, bytes or null for a folder (path ends in '/')], ...].
export function buildZip(entries, progress = () => {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const zip = new Zip((error, chunk, final) => {
      if (error) return reject(error);
      chunks.push(chunk);
      if (final) resolve(chunks);
    });
    let done = 0;
    let bytes = 0;
    const total = entries.reduce((sum, [, data]) => sum + (data ? data.length : 0), 0);
    for (const [path, data] of entries) {
      const file = data ? new ZipDeflate(path, {level: 6}) : new ZipPassThrough(path);
      file.os = UNIX;
      file.attrs = data ? FILE_ATTRIBUTES : FOLDER_ATTRIBUTES;
      zip.add(file);
      file.push(data || new Uint8Array(0), true);
      bytes += data ? data.length : 0;
      progress(++done, entries.length, bytes, total);
    }
    zip.end();
  });
}

// The entries of a plan: its folders, and each image's tree as the tools
// write it, under its prefix. plan: {configuration (engine's
// configuration()), items: [{folder} or {prefix, bytes, tool, words}]}.
export async function entriesOfPlan(plan, progress = () => {}) {
  await configure(plan.configuration.names, plan.configuration.format);
  const all = [];
  for (const [i, item] of plan.items.entries()) {
    if (item.folder) {
      all.push([item.folder, null]);
      continue;
    }
    progress(i, plan.items.length);
    const image = await Image.open(item.bytes);
    for (const [path, bytes] of image.extract(item.tool, item.words).tree) all.push([item.prefix + path, bytes]);
    image.close();
  }
  return all;
}

// As a worker: {plan} in; {bytes, total} as it zips; {zip: Blob} at the end.
// The tools run here too, in a module of the worker's own, so that writing
// the trees leaves the page's thread free.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async ({data}) => {
    let last = 0;
    try {
      const entries = await entriesOfPlan(data.plan, () => self.postMessage({bytes: 0, total: 0, extracting: true}));
      const chunks = await buildZip(entries, (done, count, bytes, total) => {
        const now = Date.now();
        if (now - last > 50 || done === count) {
          last = now;
          self.postMessage({bytes, total});
        }
      });
      self.postMessage({zip: new Blob(chunks, {type: 'application/zip'})});
    } catch (e) {
      self.postMessage({error: String(e)});
    }
  };
}
