// What a person gives the page: files, .zip files of sets, folders (dropped
// or picked). Each becomes sources: {name (as shown), folders (the folders
// it was in, inside a .zip or a folder given, outermost first), read()
// (resolves to its bytes)}. Inside .zip files and folders only .d88 and
// .d77 files are taken; a file given by itself is always tried.
import {unzipSync} from 'fflate';

const IMAGE = /\.d(88|77)$/i;
const ZIP = /\.zip$/i;

function splitPath(path) {
  const parts = path.split('/').filter((p) => p && p !== '.');
  return {folders: parts.slice(0, -1), name: parts[parts.length - 1] || path};
}

// A .zip's images, nested folders kept.
async function zipSources(file, folders) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const entries = unzipSync(bytes, {filter: (entry) => IMAGE.test(entry.name) && !entry.name.endsWith('/')});
  // Said, not passed over in silence.
  if (Object.keys(entries).length === 0) return [{name: file.name, file: file.name, folders, noImages: true}];
  return Object.keys(entries).sort().map((path) => {
    const place = splitPath(path);
    return {
      name: `${file.name} › ${path}`,
      file: place.name,
      folders: [...folders, ...place.folders],
      read: async () => entries[path],
    };
  });
}

async function fileSources(file, folders, fromFolder) {
  if (ZIP.test(file.name)) {
    try {
      return await zipSources(file, folders);
    } catch (e) {
      return [{name: file.name, file: file.name, folders, read: async () => { throw e; }, zipError: true}];
    }
  }
  if (fromFolder && !IMAGE.test(file.name)) return [];
  const shown = folders.length ? `${folders.join('/')}/${file.name}` : file.name;
  return [{name: shown, file: file.name, folders, read: async () => new Uint8Array(await file.arrayBuffer())}];
}

// Files from the picker: those of a picked folder carry webkitRelativePath.
export async function sourcesOfFiles(files) {
  const sources = [];
  for (const file of files) {
    const relative = file.webkitRelativePath || '';
    const folders = relative ? splitPath(relative).folders : [];
    sources.push(...await fileSources(file, folders, relative !== ''));
  }
  return sources;
}

function readAll(reader) {
  return new Promise((resolve, reject) => {
    const all = [];
    const next = () => reader.readEntries((batch) => {
      if (batch.length === 0) return resolve(all);
      all.push(...batch);
      next();
    }, reject);
    next();
  });
}

async function entrySources(entry, folders) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    return fileSources(file, folders, folders.length > 0);
  }
  const children = (await readAll(entry.createReader())).sort((a, b) => (a.name < b.name ? -1 : 1));
  const sources = [];
  for (const child of children) sources.push(...await entrySources(child, [...folders, entry.name]));
  return sources;
}

// A folder dropped, by its handle (the File System Access API, which also
// a page opened from a file may read in Chromium) where the browser gives
// one, else by its entry; folders is the path of folders down to and
// including it.
async function handleSources(handle, folders) {
  const children = [];
  for await (const child of handle.values()) children.push(child);
  children.sort((a, b) => (a.name < b.name ? -1 : 1));
  const sources = [];
  for (const child of children) {
    if (child.kind === 'directory') sources.push(...await handleSources(child, [...folders, child.name]));
    else sources.push(...await fileSources(await child.getFile(), folders, true));
  }
  return sources;
}

// Walked; where it cannot be (a page opened from a file, in a browser that
// gives no handle and lets no entry be read there), said, with the way that
// works there (the folder picker).
async function folderSources(entry, handle) {
  try {
    const folder = handle ? await handle.catch(() => null) : null;
    if (folder && folder.kind === 'directory') return await handleSources(folder, [folder.name]);
    return await entrySources(entry, []);
  } catch (e) {
    return [{name: entry.name, file: entry.name, folders: [], read: async () => { throw e; }, folderError: true}];
  }
}

// A drop: folders walked, files as given. The files are taken from the
// items themselves, not through their entries, which a page opened from a
// file may not read.
export async function sourcesOfDrop(transfer) {
  const items = [...(transfer.items || [])].filter((item) => item.kind === 'file');
  // Only now, during the drop event, are the items readable.
  const given = items.map((item) => {
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    const folder = entry && entry.isDirectory;
    return {entry, file: folder ? null : item.getAsFile(),
      handle: folder && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null};
  });
  if (!given.length || !given.every(({entry, file}) => entry || file)) return sourcesOfFiles([...transfer.files]);
  const sources = [];
  for (const {entry, file, handle} of given) {
    if (entry && entry.isDirectory) sources.push(...await folderSources(entry, handle));
    else if (file) sources.push(...await fileSources(file, [], false));
  }
  return sources;
}
