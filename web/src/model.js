// What the page shows of one image: its disks, the tool that reads each, and
// the files each tool lists, with the sectors its walk read for each file
// and for the directory (the -j listing's "sectors" and "directory").
import {TOOLS} from './engine.js';
import {fatFolders} from './fat.js';
import {messagesOf} from './messages.js';

// The tool's word for where a file lies.
function placeOf(file, tool) {
  if (tool === 'ts') return {track: file.track, sector: file.sector};
  if (tool === 'fat') return {clusters: file.clusters};
  return {user: file.user, blocks: file.blocks};
}

// Files written with every byte read.
function wholeFiles(files) {
  return files.filter((file) => file.path !== null && !file.damaged).length;
}

// A disk whose directory names files and every one of them reads whole:
// d88ts's whatever d88cpm would find there.
function everyFileWhole(files) {
  return files.length > 0 && wholeFiles(files) === files.length;
}

function plainlyTs(listing, filesOfDisk, index) {
  return listing.disks.some((d) => d.index === index) && everyFileWhole(filesOfDisk.get(index) || []);
}

// A listing's files by the index of their disk, each disk's in their order.
function filesByDisk(listing) {
  const byDisk = new Map();
  for (const file of listing.files) {
    const files = byDisk.get(file.disk);
    if (files) files.push(file);
    else byDisk.set(file.disk, [file]);
  }
  return byDisk;
}

// choice: 'auto', 'ts', 'cpm' or 'fat'; options: each tool's words as
// chosen, {ts: ['-s', '-h'], cpm: ['-x'], fat: []}. (The choice of reader
// for each disk, and the messages, come from here alone: a tool that reads
// every disk itself replaces this function.)
export function analyse(image, choice, options) {
  const info = image.disks();
  if (!info.open || info.disks.length === 0) return {error: 'noDisk', disks: []};
  const listings = {};
  const filesOf = {};
  const tools = choice === 'auto' ? ['ts', 'fat', 'cpm'] : [choice];
  // A disk d88fat reads: its boot sector or FAT and the disk's geometry
  // agree, which no other tool's directory has to.
  const plainlyFat = (index) => listings.fat && listings.fat.disks.some((d) => d.index === index);
  for (const tool of tools) {
    // Automatic: d88cpm is asked only when some disk is not plainly
    // d88ts's nor d88fat's. d88ts's directory has no structure to check: on
    // a disk of 1024-byte sectors (a 2HD CP/M disk) it reads the system
    // tracks as one, listing no file or files that are nowhere.
    if (tool === 'cpm' && listings.ts &&
        info.disks.every((disk) => plainlyFat(disk.index) || plainlyTs(listings.ts, filesOf.ts, disk.index))) break;
    listings[tool] = image.list(tool, options[tool]);
    filesOf[tool] = filesByDisk(listings[tool]);
  }

  const disks = info.disks.map((disk) => {
    const byTool = {};
    for (const tool of Object.keys(listings)) {
      const record = listings[tool].disks.find((d) => d.index === disk.index);
      if (record) {
        byTool[tool] = {
          record,
          files: filesOf[tool].get(disk.index) || [],
        };
      }
    }
    let tool = null;
    if (byTool.fat) {
      tool = 'fat';
    } else if (byTool.ts && byTool.cpm && !everyFileWhole(byTool.ts.files)) {
      // Both directories read: the one that reads more files whole, then the
      // one that names more files.
      const ts = wholeFiles(byTool.ts.files);
      const cpm = wholeFiles(byTool.cpm.files);
      tool = cpm > ts || (cpm === ts && byTool.cpm.files.length > byTool.ts.files.length) ? 'cpm' : 'ts';
    } else if (byTool.ts) {
      tool = 'ts';
    } else if (byTool.cpm) {
      tool = 'cpm';
    }
    const files = tool ? byTool[tool].files.map((file, i) => ({
      ...file,
      number: i,
      place: placeOf(file, tool),
      ...(tool === 'fat' ? {folders: fatFolders(file, byTool.fat.record.folder)} : {}),
    })) : [];
    return {
      index: disk.index,
      name: disk.name,
      tool,
      folder: tool ? byTool[tool].record.folder : null,
      directory: tool ? byTool[tool].record.directory : [],
      diskdef: tool ? byTool[tool].record.diskdef || null : null,
      files,
    };
  });
  const messages = [];
  for (const tool of Object.keys(listings)) {
    // A tool's messages of the disks shown as it reads them, and those of
    // no disk (a format not found) of every tool asked.
    const toolOf = new Map(disks.map((d) => [d.index, d.tool]));
    for (const message of messagesOf(listings[tool])) {
      if (message.disk === null || toolOf.get(message.disk) === tool) {
        messages.push({tool: TOOLS[tool].name, ...message});
      }
    }
  }
  return {disks, messages, choice};
}

// The tree `TOOL IMAGE -u` writes, for the tools the disks are read with:
// Map of path -> bytes, folders with a trailing '/' and null.
export function extractedTree(image, analysis, options) {
  const tree = new Map();
  const toolOf = new Map(analysis.disks.map((d) => [d.folder, d.tool]));
  const used = new Set(analysis.disks.map((d) => d.tool).filter(Boolean));
  for (const tool of used) {
    const result = image.extract(tool, options[tool]);
    for (const [path, bytes] of result.tree) {
      const folder = path.split('/')[0];
      if (toolOf.get(folder) === tool) tree.set(path, bytes);
    }
  }
  return tree;
}
