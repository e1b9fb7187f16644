// What the page shows of one image: its disks, the tool that reads each, and
// the files it lists, with the sectors its walk read for each file
// and for the directory (the -j listing's "sectors" and "directory").
import {CHOOSER, TOOLS, toolOfReader} from './engine.js';
import {fatFolders} from './fat.js';
import {messagesOf} from './messages.js';

// The tool's word for where a file lies.
function placeOf(file, tool) {
  if (tool === 'ts') return {track: file.track, sector: file.sector};
  if (tool === 'fat') return {clusters: file.clusters};
  return {user: file.user, blocks: file.blocks};
}

// The words of a run: a tool chosen by hand gets its own options; d88x
// (automatic) every option, each acting on the disks of its reader.
export function wordsOf(choice, options) {
  return choice === 'auto' ? [...options.ts, ...options.cpm, ...options.fat] : options[choice];
}

// choice: 'auto' (d88x: each disk read by the reader that bids highest for
// it), 'ts', 'cpm' or 'fat'; options: each tool's words as chosen, {ts:
// ['-s', '-h'], cpm: ['-x'], fat: []}. One run: its -j disk lines name each
// disk's reader, its message lines are the messages shown. The run and the
// reading of its listing are tasks of their own.
export async function analyse(image, choice, options) {
  const info = image.disks();
  if (!info.open || info.disks.length === 0) return {error: 'noDisk', disks: []};
  const run = image.listRun(choice, wordsOf(choice, options));
  await new Promise((next) => setTimeout(next, 0));
  const listing = image.listing(run);
  const filesOf = new Map();
  for (const file of listing.files) {
    const files = filesOf.get(file.disk);
    if (files) files.push(file);
    else filesOf.set(file.disk, [file]);
  }
  const disks = info.disks.map((disk) => {
    const record = listing.disks.find((d) => d.index === disk.index);
    // A disk whose directory could not be read at all is no reader's.
    const tool = record && record.directoryRead !== 'none' ? toolOfReader(record.reader) : null;
    const files = tool ? (filesOf.get(disk.index) || []).map((file, i) => ({
      ...file,
      number: i,
      place: placeOf(file, tool),
      ...(tool === 'fat' ? {folders: fatFolders(file, record.folder)} : {}),
    })) : [];
    return {
      index: disk.index,
      name: disk.name,
      tool,
      folder: tool ? record.folder : null,
      directory: tool ? record.directory || [] : [],
      diskdef: tool ? record.diskdef || null : null,
      files,
    };
  });
  const tool = choice === 'auto' ? CHOOSER.name : TOOLS[choice].name;
  const messages = messagesOf(listing).map((message) => ({tool, ...message}));
  return {disks, messages, choice};
}

// The tree `TOOL IMAGE -u` writes (d88x's for automatic, each disk as its
// reader writes it): Map of path -> bytes, folders with a trailing '/' and
// null.
export function extractedTree(image, analysis, options) {
  return image.extract(analysis.choice, wordsOf(analysis.choice, options)).tree;
}
