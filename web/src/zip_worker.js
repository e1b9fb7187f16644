// Builds a .zip off the page's thread: entries in, progress and the archive
// out. Every entry is marked as made on Unix, with Unix permissions, so that
// unzip, 7-Zip, bsdtar and Python take its names as the UTF-8 they are (the
// UTF-8 flag is set on each name that is not ASCII).
import {Zip, ZipDeflate, ZipPassThrough} from 'fflate';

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

// As a worker: {entries} in; {done, count} as it goes; {zip: Blob} at the end.
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async ({data}) => {
    let last = 0;
    try {
      const chunks = await buildZip(data.entries, (done, count, bytes, total) => {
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
