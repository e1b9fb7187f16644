// Before the first image: the tools run many times on small images made
// here, one of each kind, so that the browser has compiled their hot code
// fully by the time a person has picked a file. (A WebAssembly module starts
// in a quick first-tier compilation; code that has run long enough is
// compiled again, better. Three rounds left d88cpm's first listing of a
// 64-disk set at two to three times its later ones; thirty, about half a
// second in all, leave it near them.)
import {Image} from './engine.js';

const HEADER_SIZE = 688;
const SECTOR_HEADER_SIZE = 16;
const DISKS = 4;
const TRACKS = 40;

function disk(sectorsPerTrack, sizeCode, fill) {
  const sectorSize = 128 << sizeCode;
  const trackSize = sectorsPerTrack * (SECTOR_HEADER_SIZE + sectorSize);
  const bytes = new Uint8Array(HEADER_SIZE + TRACKS * trackSize);
  const view = new DataView(bytes.buffer);
  view.setUint32(0x1C, bytes.length, true);
  for (let t = 0; t < TRACKS; ++t) {
    const track = HEADER_SIZE + t * trackSize;
    view.setUint32(0x20 + 4 * t, track, true);
    for (let s = 0; s < sectorsPerTrack; ++s) {
      const at = track + s * (SECTOR_HEADER_SIZE + sectorSize);
      bytes.set([t >> 1, t & 1, s + 1, sizeCode], at);
      view.setUint16(at + 4, sectorsPerTrack, true);
      view.setUint16(at + 14, sectorSize, true);
      const data = bytes.subarray(at + SECTOR_HEADER_SIZE, at + SECTOR_HEADER_SIZE + sectorSize);
      data.fill(t * 7 + s);
      fill(t, s + 1, data);
    }
  }
  return bytes;
}

const name = (text, size) => Array.from(text.padEnd(size, ' '), (c) => c.charCodeAt(0));

// Track-sector disks: the directory in records 1 and 2 of track 1, ten files
// of 15 sectors from track 2 on.
function tsDisk() {
  return disk(5, 3, (track, record, data) => {
    if (track !== 1 || record > 2) return;
    data.fill(0);
    if (record === 2) return data.fill(0xFF, 0, 1);
    for (let i = 0; i < 10; ++i) {
      data.set([...name('FILE' + i, 8), ...name('BIN', 3), 2 + 3 * i, 1, 15, 0x00, 0x02], 16 * i);
    }
    data[16 * 10] = 0xFF;
  });
}

// CP/M-style disks: the directory on track 4, eight files of four blocks.
function cpmDisk() {
  return disk(16, 1, (track, record, data) => {
    if (track !== 4) return;
    data.fill(0xE5);
    if (record !== 1) return;
    for (let i = 0; i < 8; ++i) {
      const blocks = [2 + 4 * i, 3 + 4 * i, 4 + 4 * i, 5 + 4 * i];
      data.set([0, ...name('FILE' + i, 8), ...name('COM', 3), 0, 0, 0, 64, ...blocks, ...new Array(12).fill(0)], 32 * i);
    }
  });
}

function repeated(make) {
  const one = make();
  const all = new Uint8Array(one.length * DISKS);
  for (let i = 0; i < DISKS; ++i) all.set(one, i * one.length);
  return all;
}

// Resolves when done; never fails (a failure only leaves the code cold).
export async function warmUp(rounds = 30) {
  try {
    const images = [await Image.open(repeated(tsDisk)), await Image.open(repeated(cpmDisk))];
    for (let round = 0; round < rounds; ++round) {
      for (const image of images) {
        image.disks();
        // As the page runs it: d88x, which asks every reader for its bid.
        image.list('auto', []);
        image.map(0);
        // Let a person's file in between.
        await new Promise((next) => setTimeout(next, 0));
      }
    }
    for (const image of images) {
      image.extract('auto', []);
      image.close();
    }
  } catch (e) {
    // Cold code is only slower.
  }
}
