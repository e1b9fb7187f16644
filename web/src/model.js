// What the page shows of one image: its disks, the tool that reads each, the
// files each tool lists, and which sectors each file occupies.
import {TOOLS} from './engine.js';

// Where d88ts steps from one sector to the next: after the last record of a
// track, record 1 of the next track index.
const TS_SECTOR_SIZE = 1024;
const TS_LAST_RECORD = 5;
const TRACK_COUNT = 164;
// d88cpm: 2048-byte blocks, two to a track of 16 records, block 0 on the
// directory's track.
const CPM_DIRECTORY_TRACK = 4;
const CPM_RECORDS_PER_BLOCK = 8;
const PCM_HEADER_SIZE = 4;

// The sectors a file occupies, each as track * 256 + record.
export function sectorsOf(file, tool) {
  const sectors = [];
  if (tool === 'ts') {
    const wanted = file.size + (file.pcmHeaderCut ? PCM_HEADER_SIZE : 0);
    let track = file.track;
    let record = file.sector;
    for (let i = 0; i < Math.ceil(wanted / TS_SECTOR_SIZE); ++i) {
      if (track >= TRACK_COUNT || record > 255) break;
      sectors.push(track * 256 + record);
      if (record === TS_LAST_RECORD) {
        ++track;
        record = 1;
      } else {
        ++record;
      }
    }
  } else {
    for (const block of file.blocks) {
      const track = CPM_DIRECTORY_TRACK + Math.floor(block / 2);
      const first = block % 2 === 0 ? 1 : 1 + CPM_RECORDS_PER_BLOCK;
      for (let r = first; r < first + CPM_RECORDS_PER_BLOCK; ++r) sectors.push(track * 256 + r);
    }
  }
  return sectors;
}

// The tool's word for where a file lies.
function placeOf(file, tool) {
  if (tool === 'ts') return {track: file.track, sector: file.sector};
  return {user: file.user, blocks: file.blocks};
}

// choice: 'auto', 'ts' or 'cpm'; tsOptions: ['-s', '-h'] as chosen.
export function analyse(image, choice, tsOptions) {
  const info = image.disks();
  if (!info.open || info.disks.length === 0) return {error: 'noDisk', disks: []};
  const listings = {};
  const tools = choice === 'auto' ? ['ts', 'cpm'] : [choice];
  for (const tool of tools) {
    // Automatic: d88cpm is asked only about what d88ts does not read.
    if (tool === 'cpm' && listings.ts && listings.ts.disks.length === info.disks.length) break;
    listings[tool] = image.list(tool, tool === 'ts' ? tsOptions : []);
  }

  const disks = info.disks.map((disk) => {
    const byTool = {};
    for (const tool of Object.keys(listings)) {
      const record = listings[tool].disks.find((d) => d.index === disk.index);
      if (record) {
        byTool[tool] = {
          record,
          files: listings[tool].files.filter((f) => f.disk === disk.index),
        };
      }
    }
    let tool = null;
    if (byTool.ts && byTool.cpm) {
      // Both directories read: the one that names more files.
      tool = byTool.cpm.files.length > byTool.ts.files.length ? 'cpm' : 'ts';
    } else if (byTool.ts) {
      tool = 'ts';
    } else if (byTool.cpm) {
      tool = 'cpm';
    }
    const files = tool ? byTool[tool].files.map((file, i) => ({
      ...file,
      number: i,
      place: placeOf(file, tool),
      sectors: sectorsOf(file, tool),
    })) : [];
    return {
      index: disk.index,
      name: disk.name,
      tool,
      folder: tool ? byTool[tool].record.folder : null,
      files,
    };
  });
  const messages = [];
  for (const tool of Object.keys(listings)) {
    // Messages of the tool whose disks are shown.
    if (disks.some((d) => d.tool === tool)) {
      for (const line of listings[tool].messages) messages.push({tool: TOOLS[tool].name, line});
    }
  }
  return {disks, messages, choice};
}

// The tree `TOOL IMAGE -u` writes, for the tools the disks are read with:
// Map of path -> bytes, folders with a trailing '/' and null.
export function extractedTree(image, analysis, tsOptions) {
  const tree = new Map();
  const toolOf = new Map(analysis.disks.map((d) => [d.folder, d.tool]));
  const used = new Set(analysis.disks.map((d) => d.tool).filter(Boolean));
  for (const tool of used) {
    const result = image.extract(tool, tool === 'ts' ? tsOptions : []);
    for (const [path, bytes] of result.tree) {
      const folder = path.split('/')[0];
      if (toolOf.get(folder) === tool) tree.set(path, bytes);
    }
  }
  return tree;
}
