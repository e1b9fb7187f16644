// The tools themselves, compiled to WebAssembly: each run is the command
// line's run over an in-memory file system, so the listing and the files
// are what d88ts, d88cpm and d88fat give on a terminal.
import createD88Module from '../../build/wasm/web/d88web.js';

// The readers of the module, by the names it knows them by.
export const TOOLS = {ts: {name: 'd88ts'}, cpm: {name: 'd88cpm'}, fat: {name: 'd88fat'}};
// d88x: each disk read by the reader that bids highest for it.
export const CHOOSER = {name: 'd88x'};

// A reader's key by the program name -j gives as a disk's "reader".
export function toolOfReader(reader) {
  return Object.keys(TOOLS).find((key) => TOOLS[key].name === reader) || null;
}

let modulePromise = null;

function getModule() {
  if (!modulePromise) modulePromise = createD88Module({});
  return modulePromise;
}

const utf8 = new TextDecoder();

// A file's text, decoded by the browser in one call (the module's own UTF-8
// decoder first looks for a zero byte one byte at a time).
function text(FS, path) {
  try {
    return utf8.decode(FS.readFile(path));
  } catch (e) {
    return '';
  }
}

function lines(FS, path) {
  const all = text(FS, path).split('\n');
  if (all[all.length - 1] === '') all.pop();
  return all;
}

// Starts loading the module; resolves when it can run.
export function ready() {
  return getModule().then(() => undefined);
}

// The hosts whose names the page can write, by the module's number.
export const NAME_RULES = {windows: 0, macos: 1, linux: 2};
let rules = 'linux';
let formatWords = [];
let formatGiven = {name: '', diskdefs: ''};
// Changes with every configure: a tree extracted before is of other names.
let configured = 0;

// The host whose names the runs from now on write and list (a key of
// NAME_RULES), and the CP/M format they read with: '' for the tools' own
// choice, else a diskdef's name (format: {name, diskdefs}: the diskdefs
// text is written as ./diskdefs, '' for none).
export async function configure(names, format) {
  const M = await getModule();
  rules = names;
  formatGiven = {name: format.name, diskdefs: format.diskdefs};
  ++configured;
  M.ccall('d88web_names', null, ['number'], [NAME_RULES[names]]);
  try {
    M.FS.unlink('/diskdefs');
  } catch (e) {
    // None yet.
  }
  if (format.diskdefs) M.FS.writeFile('/diskdefs', format.diskdefs);
  formatWords = format.name ? ['-f', format.name] : [];
}

// What configure was last given, for a module elsewhere (the zip's worker)
// to run as this one does.
export function configuration() {
  return {names: rules, format: {...formatGiven}};
}

// A name for a file or folder of the chosen host that stays in its folder.
export async function hostName(name) {
  const M = await getModule();
  return M.UTF8ToString(M.ccall('d88web_host_name', 'number', ['number', 'string'], [NAME_RULES[rules], name]));
}

let nextImage = 0;

const FILE_LINE = '{"type":"file",';
const SECTORS = ',"sectors":';

// A file record's "sectors": [[track, R, wanted, got], ...].
export function sectorsOf(file) {
  if (file.sectors === undefined) file.sectors = file.sectorsText ? JSON.parse(file.sectorsText) : [];
  return file.sectors;
}

function makeFolders(FS, path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += '/' + part;
    try {
      FS.mkdir(at);
    } catch (e) {
      // There already.
    }
  }
}

function removeTree(FS, path) {
  let stat;
  try {
    stat = FS.stat(path);
  } catch (e) {
    return;
  }
  if (FS.isDir(stat.mode)) {
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') removeTree(FS, path + '/' + name);
    }
    FS.rmdir(path);
  } else {
    FS.unlink(path);
  }
}

// One image given to the page: its bytes in the in-memory file system.
export class Image {
  constructor(M, bytes) {
    this.M = M;
    this.id = nextImage++;
    this.path = `/images/${this.id}.d88`;
    makeFolders(M.FS, '/images');
    // The page keeps no other reference to the bytes: the file system may
    // take them as they are.
    M.FS.writeFile(this.path, bytes, {canOwn: true});
    this.trees = new Map();
  }

  static async open(bytes) {
    return new Image(await getModule(), bytes);
  }

  // A copy of the image's bytes.
  bytes() {
    return this.M.FS.readFile(this.path);
  }

  // {open, disks: [{index, name, nameBytes}]}
  disks() {
    return JSON.parse(this.M.UTF8ToString(
        this.M.ccall('d88web_disks', 'number', ['string'], [this.path])));
  }

  // Runs a tool ('auto': d88x); gives its status, its standard output as text and its
  // standard error's lines.
  run(tool, words) {
    const format = tool === 'cpm' || tool === 'auto' ? formatWords : [];
    const status = this.M.ccall('d88web_run', 'number', ['string', 'string'],
        [tool, [this.path, ...words, ...format].join('\n')]);
    return {status, out: text(this.M.FS, '/run/stdout'), err: lines(this.M.FS, '/run/stderr')};
  }

  // The JSON listing of a tool: {status, disks: [...], files: [...],
  // messages: [{code, disk, text}, ...]}, each as -j gives it.
  list(tool, options) {
    return this.listing(this.listRun(tool, options));
  }

  // The same in two steps, for a caller that lets the page answer between
  // them: the run, then its output read.
  listRun(tool, options) {
    return this.run(tool, ['-u', '-j', '-l', ...options]);
  }

  listing(run) {
    const disks = [];
    const files = [];
    const messages = [];
    for (const line of run.out.split('\n')) {
      if (!line) continue;
      // A file's "sectors", its last member, is most of the listing and only
      // its map needs it: kept as text here, parsed by sectorsOf when the
      // map is drawn. (In a name a quote is escaped, so the search cannot
      // stop inside one.)
      const at = line.startsWith(FILE_LINE) ? line.lastIndexOf(SECTORS) : -1;
      const record = JSON.parse(at < 0 ? line : line.slice(0, at) + '}');
      if (at >= 0) record.sectorsText = line.slice(at + SECTORS.length, -1);
      if (record.type === 'disk') disks.push(record);
      else if (record.type === 'file') files.push(record);
      else if (record.type === 'message') messages.push(record);
    }
    return {status: run.status, disks, files, messages};
  }

  // Extracts with a tool as `TOOL IMAGE -u [options]` does; gives the tree
  // it wrote: Map of relative path -> bytes (folders end in '/', no bytes).
  extract(tool, options) {
    const key = [tool, configured, ...options].join(' ');
    if (this.trees.has(key)) return this.trees.get(key);
    const FS = this.M.FS;
    const folder = `/out/${this.id}/${tool}${options.join('')}`;
    removeTree(FS, folder);
    makeFolders(FS, folder);
    const run = this.run(tool, ['-u', '-o', folder, ...options]);
    const tree = new Map();
    const walk = (path, relative) => {
      for (const name of FS.readdir(path).sort()) {
        if (name === '.' || name === '..') continue;
        const full = path + '/' + name;
        const stat = FS.stat(full);
        if (FS.isDir(stat.mode)) {
          tree.set(relative + name + '/', null);
          walk(full, relative + name + '/');
        } else {
          tree.set(relative + name, FS.readFile(full));
        }
      }
    };
    walk(folder, '');
    removeTree(FS, folder);
    const result = {tree, status: run.status, messages: run.err.filter((l) => l !== '')};
    this.trees.set(key, result);
    return result;
  }

  // The sectors a disk holds: {tracks: [[R, ...] per track index], short: [[track, R], ...]}
  map(disk) {
    return JSON.parse(this.M.UTF8ToString(
        this.M.ccall('d88web_map', 'number', ['string', 'number'], [this.path, disk])));
  }

  close() {
    try {
      this.M.FS.unlink(this.path);
    } catch (e) {
      // Gone already.
    }
    this.trees.clear();
  }
}
