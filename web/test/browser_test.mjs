// The built page (build/web/) in headless Chromium, as a person uses it: the
// sample images and damaged ones opened, the rows compared with what the
// tools list with -j, the .zip compared with the tree a -u run writes, the
// map's missing sectors pointed at, errors in both languages, the tool and
// options chosen, a drop, and the page opened from its folder (file://).
// A screenshot of each state goes to build/web/screenshots/.
//
//   node --test web/test/            (after web/build.sh and the default build)
//
// D88TS, D88CPM, D88FAT and D88X name the native tools (default: build/default/...).
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {existsSync, readdirSync} from 'node:fs';
import {mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {after, before, describe, test} from 'node:test';
import {fileURLToPath, pathToFileURL} from 'node:url';

import {unzipSync, zipSync} from 'fflate';

import {CHROMIUM, launch} from './browser.mjs';
import {serve} from './server.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const PAGE = join(ROOT, 'build/web');
const SHOTS = join(PAGE, 'screenshots');
const TOOLS = {
  d88ts: process.env.D88TS || join(ROOT, 'build/default/d88ts/d88ts'),
  d88cpm: process.env.D88CPM || join(ROOT, 'build/default/d88cpm/d88cpm'),
  d88fat: process.env.D88FAT || join(ROOT, 'build/default/d88fat/d88fat'),
  d88x: process.env.D88X || join(ROOT, 'build/default/d88x/d88x'),
};
const missing = [
  [existsSync(CHROMIUM), `no Chromium at ${CHROMIUM} (Debian package chromium)`],
  [existsSync(join(PAGE, 'index.html')), 'no page in build/web (web/build.sh)'],
  [Object.values(TOOLS).every((tool) => existsSync(tool)), 'no native tools (cmake --workflow --preset default)'],
].filter(([there]) => !there).map(([, why]) => why);

// Renames record `record` of track index `track` of the first disk to 0xEE,
// so that no read finds it: the sector is missing.
function withoutSector(image, track, record) {
  const bytes = Uint8Array.from(image);
  const view = new DataView(bytes.buffer);
  let at = view.getUint32(0x20 + 4 * track, true);
  const count = view.getUint16(at + 4, true);
  for (let i = 0; i < count; ++i) {
    if (bytes[at + 2] === record) {
      bytes[at + 2] = 0xEE;
      return bytes;
    }
    at += 16 + view.getUint16(at + 14, true);
  }
  throw new Error(`no record ${record} on track ${track}`);
}

// The image with a name in its first disk's header and one directory entry's
// name bytes replaced (the first place where from appears).
function renamed(image, diskName, from, to) {
  const bytes = Uint8Array.from(image);
  bytes.fill(0, 0, 17);
  bytes.set(diskName, 0);
  const at = Buffer.from(bytes).indexOf(Buffer.from(from));
  assert.ok(at > 0);
  bytes.set(to, at);
  return bytes;
}

// The image with bytes of its first disk's directory entries changed: for
// each [name, offset, bytes], bytes at offset into the entry whose name and
// extension are name (offset 11: start track; 13: sector count; 14: bytes in
// the last sector).
function withEntryBytes(image, changes) {
  const bytes = Uint8Array.from(image);
  for (const [name, offset, values] of changes) {
    const at = Buffer.from(bytes).indexOf(Buffer.from(name));
    assert.ok(at > 0, name);
    bytes.set(values, at + offset);
  }
  return bytes;
}

// The cells a map's owners come from, as the -j run gives them: each disk's
// directory and files' sectors, [track, R, file name (null: the directory),
// o/s/m], a place read twice drawn as its first reader's.
function nativeCells(tool, image) {
  const out = native(tool, [image, '-j', '-u', '-l']).stdout.toString('utf8');
  const disks = new Map();
  for (const record of out.split('\n').filter(Boolean).map((line) => JSON.parse(line))) {
    // Messages have no sectors; a disk's directory that was not read, none.
    if (record.type !== 'disk' && record.type !== 'file') continue;
    const disk = record.type === 'disk' ? record.index : record.disk;
    if (!disks.has(disk)) disks.set(disk, new Map());
    const cells = disks.get(disk);
    const name = record.type === 'disk' ? null : record.name;
    for (const [track, r, wanted, got] of (record.type === 'disk' ? record.directory : record.sectors) || []) {
      const key = `${track},${r}`;
      if (!cells.has(key)) cells.set(key, [track, r, name, got === 0 ? 'm' : got < wanted ? 's' : 'o']);
    }
  }
  const sorted = (cells) => [...cells.values()].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  return new Map([...disks].map(([disk, cells]) => [disk, sorted(cells)]));
}

// A CP/M disk made by mkfs.cpm and cpmcp in a raw image of the diskdef's
// geometry (def: its values; files: [user, name, bytes]), wrapped as D88 with
// media byte media: raw track t at track index place(t) = [index, C, H],
// records from 1. reserved: when given, the bytes the reserved tracks are
// filled with. Null without cpmtools.
async function cpmtoolsDisk(work, def, files, media, place, reserved = null) {
  const here = await mkdtemp(join(work, 'cpmtools-'));
  await writeFile(join(here, 'diskdefs'), 'diskdef made\n' +
      Object.entries(def).map(([key, value]) => `  ${key} ${value}\n`).join('') + '  skew 0\n  os 2.2\nend\n');
  const {seclen, sectrk, tracks} = def;
  const raw = join(here, 'raw.img');
  await writeFile(raw, Buffer.alloc(seclen * sectrk * tracks, 0xE5));
  const steps = [['mkfs.cpm', '-f', 'made', 'raw.img']];
  for (const [user, name, bytes] of files) {
    await writeFile(join(here, name), bytes);
    steps.push(['cpmcp', '-f', 'made', 'raw.img', name, `${user}:${name}`]);
  }
  for (const [tool, ...args] of steps) {
    const run = spawnSync(tool, args, {cwd: here});
    if (run.error) return null;
    assert.equal(run.status, 0, `${tool} ${args.join(' ')}: ${run.stderr}`);
  }
  const bytes = await readFile(raw);
  if (reserved !== null) bytes.fill(reserved, 0, def.boottrk * sectrk * seclen);
  return d88Of(bytes, def, media, place);
}

// A raw image of tracks tracks of sectrk sectors of seclen bytes as a D88
// disk with media byte media: raw track t at track index place(t) = [index,
// C, H], records from 1.
function d88Of(bytes, {seclen, sectrk, tracks}, media, place) {
  const trackSize = sectrk * (16 + seclen);
  const image = Buffer.alloc(688 + tracks * trackSize);
  image.writeUInt8(media, 0x1B);
  image.writeUInt32LE(image.length, 0x1C);
  for (let t = 0; t < tracks; ++t) {
    const at = 688 + t * trackSize;
    const [index, c, h] = place(t);
    image.writeUInt32LE(at, 0x20 + 4 * index);
    for (let s = 0; s < sectrk; ++s) {
      const sector = at + s * (16 + seclen);
      image.set([c, h, s + 1, Math.log2(seclen / 128)], sector);
      image.writeUInt16LE(sectrk, sector + 4);
      image.writeUInt16LE(seclen, sector + 14);
      const from = (t * sectrk + s) * seclen;
      bytes.copy(image, sector + 16, from, from + seclen);
    }
  }
  return image;
}

// A 2DD FAT disk as MS-DOS formats it (mformat, 80 x 2 x 9 x 512), with
// mcopy -s -m of a tree: a long name, a file in a folder and one in a folder
// of that folder, whose name is a long one only by its case. Null without
// mtools.
async function mtoolsDisk(work) {
  const here = await mkdtemp(join(work, 'mtools-'));
  const tree = join(here, 'tree');
  await mkdir(join(tree, 'SUB', 'Deeper'), {recursive: true});
  const data = Buffer.alloc(3000);
  for (let i = 0; i < data.length; ++i) data[i] = (i * 11 + 7) & 0xFF;
  await writeFile(join(tree, 'A long name.txt'), 'A name of more than 8.3.\n');
  await writeFile(join(tree, 'README.TXT'), 'Read me.\n');
  await writeFile(join(tree, 'SUB', 'DATA.BIN'), data);
  await writeFile(join(tree, 'SUB', 'Deeper', 'note.txt'), 'Two folders down.\n');
  const raw = join(here, 'raw.img');
  await writeFile(raw, Buffer.alloc(80 * 2 * 9 * 512));
  const steps = [['mformat', '-i', raw, '-f', '720', '::'],
    ['mcopy', '-i', raw, '-s', '-m', join(tree, 'A long name.txt'), join(tree, 'README.TXT'), join(tree, 'SUB'), '::']];
  for (const [tool, ...args] of steps) {
    const run = spawnSync(tool, args, {cwd: here, env: {...process.env, MTOOLS_SKIP_CHECK: '1'}});
    if (run.error) return null;
    assert.equal(run.status, 0, `${tool} ${args.join(' ')}: ${run.stderr}`);
  }
  return d88Of(await readFile(raw), {seclen: 512, sectrk: 9, tracks: 160}, 0x10, (t) => [t, t >> 1, t & 1]);
}

// A CP/M disk that is not d88cpm's default: one side of a 2DD drive (9
// sectors of 512 bytes, one reserved track, 2 KiB blocks), on the even track
// indexes, media 2DD, as such a disk is imaged; a file of three entries and a
// small one.
async function oneSidedCpm(work) {
  const big = Buffer.alloc(70000);
  for (let i = 0; i < big.length; ++i) big[i] = (i * 7 + 3) & 0xFF;
  return cpmtoolsDisk(work, {seclen: 512, tracks: 80, sectrk: 9, blocksize: 2048, maxdir: 128, boottrk: 1},
      [[0, 'BIG.DAT', big], [3, 'NOTE.TXT', 'A note on a one-sided disk.\n']], 0x40, (t) => [2 * t, t, 0]);
}

// A 2HD CP/M data disk (8 sectors of 1024 bytes, two reserved tracks, both
// sides), its reserved tracks filled with fill: d88ts takes track index 1
// for a directory of its own, one that lists no file (zeros) or 128 files
// that are nowhere (0xE5).
async function twoHdCpm(work, fill) {
  const data = Buffer.alloc(5000);
  for (let i = 0; i < data.length; ++i) data[i] = (i * 13 + 5) & 0xFF;
  return cpmtoolsDisk(work, {seclen: 1024, tracks: 154, sectrk: 8, blocksize: 2048, maxdir: 192, boottrk: 2},
      [[0, 'HELLO.TXT', 'Hello from a 2HD disk.\n'], [0, 'DATA.BIN', data]], 0x20, (t) => [t, t >> 1, t & 1],
      fill);
}

function native(tool, args, cwd) {
  const run = spawnSync(TOOLS[tool], args, {cwd, encoding: 'buffer'});
  assert.ok(run.status === 0 || run.status === 2, `${tool} ${args.join(' ')}: status ${run.status}`);
  return run;
}

// The file objects of a -j run, as the rows give them.
function nativeRows(tool, image, options = []) {
  const out = native(tool, [image, '-j', '-u', '-l', ...options]).stdout.toString('utf8');
  return out.split('\n').filter(Boolean).map((line) => JSON.parse(line))
      .filter((record) => record.type === 'file')
      .map((file) => ({disk: String(file.disk), name: file.name, size: String(file.size)}));
}

// path -> hex of the bytes; folders end in '/' with ''.
async function treeOf(folder, prefix = '') {
  const tree = {};
  for (const entry of (await readdir(folder, {withFileTypes: true})).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = prefix + entry.name;
    if (entry.isDirectory()) {
      tree[path + '/'] = '';
      Object.assign(tree, await treeOf(join(folder, entry.name), path + '/'));
    } else {
      tree[path] = Buffer.from(await readFile(join(folder, entry.name))).toString('hex');
    }
  }
  return tree;
}

async function nativeTree(tool, image, work) {
  const folder = await mkdtemp(join(work, 'native-'));
  native(tool, [image, '-u'], folder);
  return treeOf(folder);
}

function zipTree(bytes) {
  const tree = {};
  for (const [path, data] of Object.entries(unzipSync(bytes))) {
    tree[path] = path.endsWith('/') ? '' : Buffer.from(data).toString('hex');
  }
  return Object.fromEntries(Object.entries(tree).sort(([a], [b]) => (a < b ? -1 : 1)));
}

// A track-sector disk built here: one directory entry a file ([name bytes,
// extension bytes]), each file 64 bytes of its own value (0x41, 0x42, ...)
// on a track of its own from track 2 on.
function tsImage(files) {
  const TRACKS = 40;
  const SECTORS = 5;
  const SIZE = 1024;
  const trackSize = SECTORS * (16 + SIZE);
  const bytes = new Uint8Array(688 + TRACKS * trackSize);
  const view = new DataView(bytes.buffer);
  view.setUint32(0x1C, bytes.length, true);
  const data = (track, record) => 688 + track * trackSize + (record - 1) * (16 + SIZE) + 16;
  for (let t = 0; t < TRACKS; ++t) {
    view.setUint32(0x20 + 4 * t, 688 + t * trackSize, true);
    for (let s = 0; s < SECTORS; ++s) {
      const at = 688 + t * trackSize + s * (16 + SIZE);
      bytes.set([t >> 1, t & 1, s + 1, 3], at);
      view.setUint16(at + 4, SECTORS, true);
      view.setUint16(at + 14, SIZE, true);
    }
  }
  files.forEach(([name, extension], i) => {
    const entry = data(1, 1) + 16 * i;
    bytes.fill(0x20, entry, entry + 11);
    bytes.set(name, entry);
    bytes.set(extension, entry + 8);
    bytes.set([2 + i, 1, 1, 0x40, 0x00], entry + 11);
    bytes.fill(0x41 + i, data(2 + i, 1), data(2 + i, 1) + SIZE);
  });
  bytes[data(1, 1) + 16 * files.length] = 0xFF;
  return bytes;
}

const latin = (text) => [...Buffer.from(text, 'latin1')];

// Names Linux takes as they are, Windows not; names that leave their folder
// when unpacked on Windows; a case twin; code page 932 ("漢字"); a trailing
// dot; "..". What each host's names are: Windows' as its build writes them,
// and on every host none that leaves its folder.
const NAME_FILES = [['A:B', 'TXT'], ['Q?', 'TXT'], ['CON', 'TXT'], ['YEN\\', 'TXT'], ['..\\..\\X', 'BAT'],
  ['C:\\Z', 'BAT'], ['game', 'bin'], ['GAME', 'BIN'], [[0x8A, 0xBF, 0x8E, 0x9A], 'TXT'], ['TRAIL.', ''], ['..', '']]
    .map(([name, extension]) => [typeof name === 'string' ? latin(name) : name, latin(extension)]);
const HOST_NAMES = {
  windows: ['A_B.TXT', 'Q_.TXT', '_CON.TXT', 'YEN_.TXT', '.._.._X.BAT', 'C__Z.BAT', 'game.bin', 'GAME(2).BIN',
    '漢字.TXT', 'TRAIL_', '__'],
  macos: ['A_B.TXT', 'Q?.TXT', '_CON.TXT', 'YEN_.TXT', '.._.._X.BAT', 'C__Z.BAT', 'game.bin', 'GAME(2).BIN',
    '漢字.TXT', 'TRAIL_', '__'],
  linux: ['A_B.TXT', 'Q?.TXT', '_CON.TXT', 'YEN_.TXT', '.._.._X.BAT', 'C__Z.BAT', 'game.bin', 'GAME.BIN',
    '漢字.TXT', 'TRAIL_', '__'],
};

// The central directory of a .zip: [{name, madeBy, flags}].
function zipDirectory(bytes) {
  const data = Buffer.from(bytes);
  const end = data.lastIndexOf(Buffer.from([0x50, 0x4B, 0x05, 0x06]));
  const count = data.readUInt16LE(end + 10);
  let at = data.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    assert.equal(data.readUInt32LE(at), 0x02014B50);
    const length = data.readUInt16LE(at + 28);
    entries.push({name: data.subarray(at + 46, at + 46 + length).toString('utf8'), madeBy: data.readUInt16LE(at + 4),
      flags: data.readUInt16LE(at + 8), attributes: data.readUInt32LE(at + 38)});
    at += 46 + length + data.readUInt16LE(at + 30) + data.readUInt16LE(at + 32);
  }
  return entries;
}

// The names each unpacker finds in a .zip, files and folders, folders
// without their '/'; null when the unpacker is not installed.
function unpackerNames(zip) {
  const run = (command, args, parse) => {
    const result = spawnSync(command, [...args, zip], {encoding: 'utf8', env: {...process.env, LC_ALL: 'C.UTF-8'}});
    if (result.error) return null;
    assert.equal(result.status, 0, `${command}: ${result.stderr}`);
    return parse(result.stdout).map((name) => name.replace(/\/$/, '')).filter(Boolean).sort();
  };
  return {
    unzip: run('unzip', ['-Z1'], (out) => out.split('\n')),
    '7z': run('7z', ['l', '-slt', '-ba'], (out) => out.split('\n').filter((l) => l.startsWith('Path = '))
        .map((l) => l.slice(7))),
    bsdtar: run('bsdtar', ['-tf'], (out) => out.split('\n')),
    python: run('python3', ['-c', 'import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)'],
        (out) => out.split('\n')),
  };
}

// The Windows .zip as cpack makes it, where it is here.
const WINDOWS_PACKAGE = process.env.D88_WINDOWS_ZIP || (() => {
  const folder = join(ROOT, 'build/mingw/packages');
  const found = existsSync(folder) ? readdirSync(folder).filter((name) => /^d88tools-.*-win64\.zip$/.test(name)) : [];
  return found.length ? join(folder, found[0]) : null;
})();

// The Windows build under Wine, where both are here: the tree it writes.
const WINDOWS_D88TS = process.env.D88TS_WINDOWS || join(ROOT, 'build/mingw/d88ts/d88ts.exe');
function windowsTree(image, work) {
  if (!existsSync(WINDOWS_D88TS)) return null;
  const folder = join(work, 'windows-run');
  spawnSync('rm', ['-rf', folder]);
  spawnSync('mkdir', ['-p', folder]);
  const run = spawnSync('wine', [WINDOWS_D88TS, image, '-u'], {cwd: folder, encoding: 'utf8',
    env: {...process.env, WINEDEBUG: '-all', WINEPREFIX: process.env.WINEPREFIX || join(ROOT, 'build/mingw/wine')},
    timeout: 240000});
  if (run.error || run.status !== 0) return null;
  return treeOf(folder);
}

describe('the page in Chromium', {skip: missing.length ? missing.join('; ') : false}, () => {
  let server;
  let chromium;
  let work;
  const images = {};

  before(async () => {
    work = await mkdtemp(join(tmpdir(), 'd88-page-'));
    await mkdir(SHOTS, {recursive: true});
    const ts = await readFile(join(ROOT, 'examples/sample-ts.d88'));
    const cpm = await readFile(join(ROOT, 'examples/sample-cpm.d88'));
    images['sample-ts'] = {path: join(ROOT, 'examples/sample-ts.d88'), tool: 'd88ts'};
    images['sample-cpm'] = {path: join(ROOT, 'examples/sample-cpm.d88'), tool: 'd88cpm'};
    // GAME.BIN runs over track 2 records 4 and 5 and track 3 record 1;
    // PROG.COM's block 4 is track 6, records 1 to 8.
    images['damaged-ts'] = {path: join(work, 'damaged-ts.d88'), tool: 'd88ts', missing: [2, 5, 'GAME.BIN']};
    await writeFile(images['damaged-ts'].path, withoutSector(ts, 2, 5));
    images['damaged-cpm'] = {path: join(work, 'damaged-cpm.d88'), tool: 'd88cpm', missing: [6, 3, 'PROG.COM']};
    await writeFile(images['damaged-cpm'].path, withoutSector(cpm, 6, 3));
    await writeFile(join(work, 'notes.txt'), 'These are notes, not a disk image.\n');
    // Code page 932 names: "ゲーム" for the disk; half-width katakana, a
    // double-byte character whose second byte is '\' and an NEC special
    // character (circled 1) for README.TXT.
    images['japanese-ts'] = {path: join(work, 'japanese-ts.d88'), tool: 'd88ts'};
    await writeFile(images['japanese-ts'].path, renamed(ts, [0x83, 0x51, 0x81, 0x5B, 0x83, 0x80],
        'README  TXT', [0xB9, 0xDE, 0xB0, 0xD1, 0x83, 0x5C, 0x87, 0x40]));
    // Two track-sector disks, two CP/M ones and one without tracks: each tool
    // reads two, no tool the last.
    const blank = Buffer.alloc(688);
    blank.write('BLANK');
    blank.writeUInt32LE(688, 0x1C);
    const oneSided = await oneSidedCpm(work);
    if (oneSided) {
      images['one-sided-cpm'] = {path: join(work, 'one-sided-cpm.d88'), tool: 'd88cpm'};
      await writeFile(images['one-sided-cpm'].path, oneSided);
      // The same with a sector of BIG.DAT's gone.
      images['one-sided-damaged'] = {path: join(work, 'one-sided-damaged.d88'), tool: 'd88cpm'};
      await writeFile(images['one-sided-damaged'].path, withoutSector(oneSided, 6, 4));
    }
    for (const [name, fill] of [['two-hd-zeros', 0x00], ['two-hd-e5', 0xE5]]) {
      const disk = await twoHdCpm(work, fill);
      if (!disk) continue;
      images[name] = {path: join(work, `${name}.d88`), tool: 'd88cpm'};
      await writeFile(images[name].path, disk);
    }
    // Three files no -u run writes: one named "..", one of no byte, one
    // that starts on a track the disk does not hold.
    images['unwritten-ts'] = {path: join(work, 'unwritten-ts.d88'), tool: 'd88ts'};
    await writeFile(images['unwritten-ts'].path, withEntryBytes(ts, [['README  TXT', 0, [...Buffer.from('..         ')]],
      ['GAME    BIN', 13, [0, 0, 0]], ['PCMVOICEDAT', 11, [0x83]]]));
    images.mixed = {path: join(work, 'mixed.d88')};
    await writeFile(images.mixed.path, Buffer.concat([ts, cpm, blank]));
    const fat = await mtoolsDisk(work);
    if (fat) {
      images.fat = {path: join(work, 'fat.d88'), tool: 'd88fat'};
      await writeFile(images.fat.path, fat);
      // The same with the first sector of SUB/DATA.BIN's second cluster (of
      // two sectors) gone: that cluster read in part.
      const [track, record] = JSON.parse(native('d88fat', [images.fat.path, '-j', '-u', '-l']).stdout
          .toString('utf8').split('\n').find((line) => line.includes('"name":"DATA.BIN"'))).sectors[2];
      images['fat-damaged'] = {path: join(work, 'fat-damaged.d88'), tool: 'd88fat', missing: [track, record, 'DATA.BIN']};
      await writeFile(images['fat-damaged'].path, withoutSector(fat, track, record));
      images['three-kinds'] = {path: join(work, 'three-kinds.d88')};
      await writeFile(images['three-kinds'].path, Buffer.concat([ts, fat, cpm]));
    }
    server = await serve(PAGE);
    chromium = await launch();
  });

  after(async () => {
    if (chromium) await chromium.close();
    if (server) await server.close();
    if (work) await rm(work, {recursive: true, force: true});
  });

  async function openPage(url = server.url, language = null) {
    const page = await chromium.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.errors = errors;
    if (language) {
      await page.evaluateOnNewDocument((lang) => {
        Object.defineProperty(navigator, 'language', {get: () => lang});
        Object.defineProperty(navigator, 'languages', {get: () => [lang]});
      }, language);
    }
    await page.setViewport({width: 1200, height: 900});
    await page.goto(url);
    await page.waitForSelector('body[data-ready]', {timeout: 30000});
    return page;
  }

  function rendered(page) {
    return page.evaluate(() => new Promise((done) => document.addEventListener('d88-rendered', done, {once: true})));
  }

  async function upload(page, ...paths) {
    const done = rendered(page);
    await (await page.$('#image-input')).uploadFile(...paths);
    await done;
  }

  // Paths dropped on the page as Chromium hands over files and folders
  // dragged from the desktop (folders as entries to walk).
  async function drop(page, ...paths) {
    const done = rendered(page);
    const session = await page.createCDPSession();
    const data = {items: [], files: paths, dragOperationsMask: 1};
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', {type, x: 300, y: 300, data});
    }
    await done;
    await session.detach();
  }

  const rowsOf = (page) => page.$$eval('tr[data-file]', (rows) =>
    rows.map((r) => ({disk: r.dataset.disk, name: r.dataset.name, size: r.dataset.size})));

  async function download(page, click) {
    const folder = await mkdtemp(join(work, 'download-'));
    const session = await chromium.browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder, eventsEnabled: true});
    const finished = new Promise((done, fail) => {
      session.on('Browser.downloadProgress', (event) => {
        if (event.state === 'completed') done();
        if (event.state === 'canceled') fail(new Error('download canceled'));
      });
    });
    await click();
    await finished;
    const [name] = await readdir(folder);
    return {name, bytes: await readFile(join(folder, name))};
  }

  test('loads in at most three requests, under 1 MB', async () => {
    server.requests.length = 0;
    const page = await openPage();
    const requests = [...server.requests];
    const total = requests.reduce((sum, r) => sum + r.bytes, 0);
    assert.ok(requests.length <= 3, JSON.stringify(requests));
    assert.ok(requests.every((r) => !r.missing), JSON.stringify(requests));
    assert.ok(total < 1e6, `${total} bytes`);
    await page.screenshot({path: join(SHOTS, 'empty.png')});
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  for (const name of ['sample-ts', 'sample-cpm', 'damaged-ts', 'damaged-cpm', 'japanese-ts']) {
    test(`${name}: rows as -j lists them, the .zip as -u writes it`, async () => {
      const image = images[name];
      const page = await openPage();
      await upload(page, image.path);
      assert.deepEqual(await rowsOf(page), nativeRows(image.tool, image.path));
      const badges = await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool));
      assert.ok(badges.length > 0 && badges.every((tool) => tool === image.tool), badges.join());
      assert.equal(await page.$$eval('[data-disk-map]', (m) => m.length), badges.length);
      await page.screenshot({path: join(SHOTS, `${name}.png`), fullPage: true});

      const zip = await download(page, () => page.click('#download-all'));
      assert.equal(zip.name, `${name}.zip`);
      const expectedTree = await nativeTree(image.tool, image.path, work);
      assert.deepEqual(zipTree(zip.bytes), expectedTree);

      // Pointing at a row: the name's bytes and the file's save as its titles.
      const nameBytes = JSON.parse(native(image.tool, [image.path, '-j', '-u', '-l']).stdout.toString('utf8')
          .split('\n').find((line) => line.includes('"type":"file"'))).nameBytes;
      await page.hover('tr[data-file] td:first-child');
      assert.deepEqual(await page.$eval('tr[data-file]', (r) => [r.cells[0].title, r.querySelector('button').title]),
          [nameBytes, `Save ${await page.$eval('tr[data-file]', (r) => r.dataset.name)}`]);

      // One file saved from its row: the bytes -u writes.
      const first = await page.$('tr[data-file] td.save button');
      const saved = await download(page, () => first.click());
      const path = await page.$eval('tr[data-file]', (r) => r.dataset.name);
      assert.equal(saved.name, path);
      const tree = await nativeTree(image.tool, image.path, work);
      assert.equal(Buffer.from(saved.bytes).toString('hex'), tree[`000/${path}`]);

      if (image.missing) {
        const [track, record, file] = image.missing;
        const map = await page.$('[data-disk-map="0"]');
        assert.equal(await map.evaluate((m) => m.dataset.missing), '1');
        const damaged = await page.$$eval('td.damage.bad', (cells) => cells.map((c) => c.textContent));
        // A missing sector or one short of bytes: what is not read is zeros.
        assert.deepEqual(damaged, [image.tool === 'd88ts' ? 'damaged: what could not be read is saved as zeros' :
          'damaged: block 4 not read in full, zeros where unread']);
        // Pointing at the missing sector names its file.
        const canvas = await map.$('canvas');
        const box = await canvas.boundingBox();
        const [tracks, rows] = await map.evaluate((m) =>
          [Number(m.dataset.tracks), m.dataset.rows.split(',').map(Number)]);
        await page.mouse.move(box.x + (track + 0.5) * box.width / tracks,
            box.y + (rows.indexOf(record) + 0.5) * box.height / rows.length);
        const title = await canvas.evaluate((c) => c.title);
        assert.equal(title, `Track ${track}, sector ${record}: ${file} (missing)`);
        await page.screenshot({path: join(SHOTS, `${name}-pointed.png`), fullPage: true});
      } else {
        assert.equal(await page.$eval('[data-disk-map="0"]', (m) => m.dataset.missing), '0');
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('the map is where the walks read: a disk in another format, damaged or not', async (t) => {
    if (!images['one-sided-cpm']) return t.skip('no cpmtools (mkfs.cpm, cpmcp; Debian package cpmtools)');
    for (const name of ['one-sided-cpm', 'one-sided-damaged', 'sample-ts', 'damaged-ts', 'damaged-cpm']) {
      const image = images[name];
      const page = await openPage();
      await upload(page, image.path);
      assert.deepEqual(await rowsOf(page), nativeRows(image.tool, image.path));
      const expected = nativeCells(image.tool, image.path);
      for (const [disk, cells] of expected) {
        const map = await page.$(`[data-disk-map="${disk}"]`);
        assert.deepEqual(await map.evaluate((m) => m.readCells()), cells, `${name}, disk ${disk}`);
        const missing = cells.filter((c) => c[3] === 'm').length;
        assert.equal(await map.evaluate((m) => m.dataset.missing), String(missing), name);
        if (name.endsWith('damaged')) assert.ok(missing > 0, name);
      }
      if (name.startsWith('one-sided')) {
        // Only even track indexes hold tracks, 9 records each.
        assert.equal(await page.$eval('[data-disk-map="0"]', (m) => m.dataset.rows), '1,2,3,4,5,6,7,8,9' +
            (name.endsWith('damaged') ? ',238' : ''));
        // The caption gives the rows as runs, not as one range up to a stray R.
        assert.match(await page.$eval('[data-disk-map="0"] .axis', (a) => a.textContent),
            name.endsWith('damaged') ? /sectors 1–9, 238 top/ : /sectors 1–9 top/);
        await page.screenshot({path: join(SHOTS, `${name}.png`), fullPage: true});
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('a set of both kinds: each disk read by the tool that reads it', async () => {
    const page = await openPage();
    const image = images.mixed.path;
    await upload(page, image);
    assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)),
        ['d88ts', 'd88ts', 'd88cpm', 'd88cpm', 'none']);
    assert.equal(await page.$eval('.disk[data-disk="4"] .badge', (b) => b.textContent),
        'no file system of these tools: none of d88ts, d88cpm and d88fat can read its directory');
    await page.screenshot({path: join(SHOTS, 'mixed.png'), fullPage: true});
    const rows = [...nativeRows('d88ts', image), ...nativeRows('d88cpm', image)];
    assert.deepEqual(await rowsOf(page), rows);
    // Disk folders 000 and 001 as d88ts writes them, 002 and 003 as d88cpm does.
    const ts = await nativeTree('d88ts', image, work);
    const cpm = await nativeTree('d88cpm', image, work);
    const expected = Object.fromEntries([
      ...Object.entries(ts).filter(([path]) => /^00[01]\//.test(path)),
      ...Object.entries(cpm).filter(([path]) => /^00[23]\//.test(path)),
    ].sort(([a], [b]) => (a < b ? -1 : 1)));
    assert.equal(Object.keys(expected).length, Object.keys(ts).length + Object.keys(cpm).length);
    const zip = await download(page, () => page.click('#download-all'));
    assert.deepEqual(zipTree(zip.bytes), expected);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a FAT disk: its folders in the rows, the map where d88fat read, the .zip and a save with its folders',
      async (t) => {
        if (!images.fat) return t.skip('no mtools (mformat, mcopy; Debian package mtools)');
        for (const [name, choice] of [['fat', 'auto'], ['fat-damaged', 'auto'], ['fat', 'fat']]) {
          const image = images[name];
          const page = await openPage();
          if (choice !== 'auto') await page.select('#tool', choice);
          await upload(page, image.path);
          assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)), ['d88fat'], name);
          assert.deepEqual(await rowsOf(page), nativeRows('d88fat', image.path), name);
          // Each file under its folders, in the walk's order.
          assert.deepEqual(await page.$$eval('tr[data-file] td:first-child', (cells) =>
            cells.map((c) => [c.dataset.folder || '', c.textContent])), [['', 'A long name.txt'], ['', 'README.TXT'],
            ['SUB', 'SUB/DATA.BIN'], ['SUB/Deeper', 'SUB/Deeper/note.txt']], name);
          const place = await page.$eval('tr[data-file] td:nth-child(3)', (c) => c.textContent);
          assert.match(place, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d · cluster \d+$/, name);
          // The map: the boot sector, the FATs and the folders as the
          // directory, each file's sectors in its colour.
          const [cells] = nativeCells('d88fat', image.path).values();
          const map = await page.$('[data-disk-map="0"]');
          assert.deepEqual(await map.evaluate((m) => m.readCells()), cells, name);
          assert.ok(cells.filter((c) => c[2] === null).length > 10, name);
          assert.match(await map.$eval('.legend', (l) => l.textContent), /boot sector, FAT and folders/);
          await page.screenshot({path: join(SHOTS, `${name}-${choice}.png`), fullPage: true});

          const damaged = await page.$$eval('td.damage.bad', (c) => c.map((x) => [x.closest('tr').dataset.name, x.textContent]));
          if (image.missing) {
            const [track, record, file] = image.missing;
            assert.deepEqual(damaged, [[file, 'damaged: cluster 6 not read in full, zeros where unread']], name);
            // The read-failure message under its disk, the file named by its path.
            assert.deepEqual(await page.$$eval('[data-message]', (m) => m.map((x) => [x.dataset.disk, x.textContent])),
                [['0', 'Disk 0: SUB/DATA.BIN could not be read in full.']], name);
            assert.equal(await map.evaluate((m) => m.dataset.missing), '1', name);
            assert.ok(cells.some((c) => c[0] === track && c[1] === record && c[2] === file && c[3] === 'm'), name);
          } else {
            assert.deepEqual(damaged, [], name);
          }

          // The .zip: the folders as d88fat -u writes them.
          const zip = await download(page, () => page.click('#download-all'));
          const expected = await nativeTree('d88fat', image.path, work);
          assert.deepEqual(zipTree(zip.bytes), expected, name);
          for (const path of ['000/SUB/', '000/SUB/Deeper/', '000/SUB/Deeper/note.txt', '000/A long name.txt']) {
            assert.ok(path in expected, `${name}: ${path}`);
          }
          // A file of a folder saved from its row: its bytes, its own name.
          const row = await page.$('tr[data-name="note.txt"]');
          const saved = await download(page, async () => (await row.$('td.save button')).click());
          assert.equal(saved.name, 'note.txt');
          assert.equal(Buffer.from(saved.bytes).toString('hex'), expected['000/SUB/Deeper/note.txt']);
          assert.deepEqual(page.errors, []);
          await page.close();
        }
      });

  test('a set of all three kinds: each disk read by the tool that reads it, d88fat never by hand elsewhere',
      async (t) => {
        if (!images.fat) return t.skip('no mtools (mformat, mcopy; Debian package mtools)');
        const image = images['three-kinds'].path;
        const page = await openPage();
        await upload(page, image);
        assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)),
            ['d88ts', 'd88ts', 'd88fat', 'd88cpm', 'd88cpm']);
        const trees = {d88ts: await nativeTree('d88ts', image, work), d88fat: await nativeTree('d88fat', image, work),
          d88cpm: await nativeTree('d88cpm', image, work)};
        const expected = Object.fromEntries([
          ...Object.entries(trees.d88ts).filter(([path]) => /^00[01]\//.test(path)),
          ...Object.entries(trees.d88fat).filter(([path]) => /^002\//.test(path)),
          ...Object.entries(trees.d88cpm).filter(([path]) => /^00[34]\//.test(path)),
        ].sort(([a], [b]) => (a < b ? -1 : 1)));
        assert.ok('002/SUB/Deeper/note.txt' in expected);
        const zip = await download(page, () => page.click('#download-all'));
        assert.deepEqual(zipTree(zip.bytes), expected);
        // Automatic is d88x's choice: its readers, its rows, its tree.
        const listing = native('d88x', [image, '-j', '-u', '-l']).stdout.toString('utf8').split('\n').filter(Boolean)
            .map((line) => JSON.parse(line));
        assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)),
            listing.filter((r) => r.type === 'disk').map((r) => r.reader || 'none'));
        assert.deepEqual(await rowsOf(page), nativeRows('d88x', image));
        assert.deepEqual(zipTree(zip.bytes), await nativeTree('d88x', image, work));
        // d88fat chosen by hand: the other disks are not its.
        const redone = rendered(page);
        await page.select('#tool', 'fat');
        await redone;
        assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)),
            ['none', 'none', 'd88fat', 'none', 'none']);
        assert.equal(await page.$eval('.disk[data-disk="0"] .badge', (b) => b.textContent),
            'd88fat cannot read this disk\'s directory');
        assert.deepEqual(page.errors, []);
        await page.close();
      });

  test('automatic: a 2HD CP/M disk is read with d88cpm, though d88ts finds a directory there', async (t) => {
    if (!images['two-hd-zeros']) return t.skip('no cpmtools (mkfs.cpm, cpmcp; Debian package cpmtools)');
    for (const name of ['two-hd-zeros', 'two-hd-e5']) {
      const image = images[name].path;
      // d88ts reads its reserved track as a directory: the choice is the page's.
      assert.match(native('d88ts', [image, '-j', '-l']).stdout.toString('utf8'), /"type":"disk"/, name);
      const page = await openPage();
      await upload(page, image);
      assert.deepEqual(await page.$$eval('.disk .badge', (b) => b.map((x) => x.dataset.tool)), ['d88cpm'], name);
      const rows = nativeRows('d88cpm', image);
      assert.equal(rows.length, 2, name);
      assert.deepEqual(await rowsOf(page), rows, name);
      const zip = await download(page, () => page.click('#download-all'));
      assert.deepEqual(zipTree(zip.bytes), await nativeTree('d88cpm', image, work), name);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('a file that is not written: why, in its row, English or Japanese', async () => {
    const image = images['unwritten-ts'].path;
    // The tools on Linux write no file named ".."; the page's names stay in
    // their folder wherever they are unpacked, and ".." is "__" there, as
    // the Windows build names it: saved.
    const native = nativeRows('d88ts', image);
    assert.equal(native[0].name, '..');
    const expected = native.map((row) => (row.name === '..' ? {...row, name: '__'} : row));
    for (const [language, texts] of [
      ['en-US', ['none', 'none; empty, not saved', 'nothing readable: not saved']],
      ['ja-JP', ['なし', 'なし（空のため保存されません）', '何も読めません: 保存されません']],
    ]) {
      const page = await openPage(server.url, language);
      await page.select('#names', 'linux');
      await upload(page, image);
      assert.deepEqual(await rowsOf(page), expected);
      const rows = await page.$$eval('.disk[data-disk="0"] tr[data-file]', (r) => r.map((row) =>
        [row.dataset.name, row.cells[3].textContent, row.cells[3].classList.contains('bad'), !!row.querySelector('button')]));
      assert.deepEqual(rows, [['__', texts[0], false, true], ['GAME.BIN', texts[1], false, false],
        ['PCMVOICE.DAT', texts[2], true, false]], language);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });

  test('the tool and the d88ts options, chosen by hand; sorting by a column', async () => {
    const page = await openPage();
    const image = images['sample-ts'].path;
    await upload(page, image, images['sample-cpm'].path);
    const both = [...nativeRows('d88ts', image), ...nativeRows('d88cpm', images['sample-cpm'].path)];
    assert.deepEqual(await rowsOf(page), both);

    let done = rendered(page);
    await page.select('#tool', 'cpm');
    await done;
    // d88cpm reads no disk of the track-sector image.
    const tsSection = await page.$('section.image');
    assert.deepEqual(await tsSection.$$eval('.badge', (b) => b.map((x) => x.dataset.tool)), ['none', 'none']);
    assert.deepEqual(await rowsOf(page), nativeRows('d88cpm', images['sample-cpm'].path));
    await page.screenshot({path: join(SHOTS, 'tool-d88cpm.png'), fullPage: true});

    done = rendered(page);
    await page.select('#tool', 'ts');
    await done;
    done = rendered(page);
    await page.click('#keep-pcm');
    await done;
    done = rendered(page);
    await page.click('#sector-mode');
    await done;
    assert.deepEqual(await rowsOf(page), nativeRows('d88ts', image, ['-h', '-s']));
    done = rendered(page);
    await page.click('#sector-mode');
    await done;
    assert.deepEqual(await rowsOf(page), nativeRows('d88ts', image, ['-h']));

    // Size, ascending, then descending, within each disk.
    await page.click('.disk[data-disk="0"] th[data-sort="size"] button');
    const sizes = () => page.$$eval('.disk[data-disk="0"] tr[data-file]', (rows) => rows.map((r) => Number(r.dataset.size)));
    const ascending = await sizes();
    assert.deepEqual(ascending, [...ascending].sort((a, b) => a - b));
    await page.click('.disk[data-disk="0"] th[data-sort="size"] button');
    const descending = await sizes();
    assert.deepEqual(descending, [...ascending].reverse());
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a file that is no D88 image: an alert in plain words, English or Japanese', async () => {
    for (const [language, text] of [
      ['en-US', '“notes.txt” is not a D88 disk image: no disk was found in it.'],
      ['ja-JP', '「notes.txt」は D88 形式のディスクイメージではありません（ディスクが見つかりません）。'],
    ]) {
      const page = await openPage(server.url, language);
      const input = await page.$('#image-input');
      const listed = page.evaluate(() => new Promise((done) => document.addEventListener('d88-listed', done, {once: true})));
      await input.uploadFile(join(work, 'notes.txt'));
      await listed;
      assert.equal(await page.$eval('[role="alert"] .alert span', (a) => a.textContent), text);
      assert.equal(await page.$$eval('tr[data-file]', (r) => r.length), 0);
      await upload(page, images['damaged-cpm'].path);
      await page.screenshot({path: join(SHOTS, `not-d88-${language}.png`), fullPage: true});
      assert.equal(await page.evaluate(() => document.documentElement.lang), language.slice(0, 2));
      await page.close();
    }
  });

  test('dropped files are opened', async () => {
    const page = await openPage();
    const bytes = [...await readFile(images['sample-cpm'].path)];
    const done = rendered(page);
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'dropped.d88'));
      document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true}));
    }, bytes);
    await done;
    assert.deepEqual(await rowsOf(page), nativeRows('d88cpm', images['sample-cpm'].path));
    await page.close();
  });

  test('names of the host chosen: rows, the .zip, a save; every unpacker shows them; none leaves its folder',
      async (t) => {
    const image = join(work, 'names.d88');
    await writeFile(image, tsImage(NAME_FILES));
    // The browser's platform chooses first.
    for (const [platform, names] of [['Win32', 'windows'], ['MacIntel', 'macos'], ['Linux x86_64', 'linux']]) {
      const page = await chromium.browser.newPage();
      await page.evaluateOnNewDocument((p) => {
        Object.defineProperty(navigator, 'platform', {get: () => p});
        Object.defineProperty(navigator, 'userAgentData', {get: () => undefined});
      }, platform);
      await page.goto(server.url);
      await page.waitForSelector('body[data-ready]', {timeout: 30000});
      assert.equal(await page.$eval('#names', (s) => s.value), names, platform);
      await page.close();
    }
    const page = await openPage();
    await upload(page, image);
    const windows = await windowsTree(image, work);
    t.diagnostic(windows ? 'the Windows names compared with the Windows build under Wine' :
      'no Windows build under Wine: the Windows names compared with the table alone');
    for (const names of ['windows', 'macos', 'linux']) {
      const done = rendered(page);
      await page.select('#names', names);
      await done;
      assert.deepEqual((await rowsOf(page)).map((r) => r.name), HOST_NAMES[names], names);
      const zip = await download(page, () => page.click('#download-all'));
      const expected = Object.fromEntries([['000/', ''], ...HOST_NAMES[names].map((name, i) =>
        [`000/${name}`, Buffer.alloc(64, 0x41 + i).toString('hex')])].sort(([a], [b]) => (a < b ? -1 : 1)));
      assert.deepEqual(zipTree(zip.bytes), expected, names);
      if (names === 'windows' && windows) assert.deepEqual(zipTree(zip.bytes), windows);
      // Made on Unix (3), rw-r--r-- files and rwxr-xr-x folders, UTF-8
      // names flagged.
      for (const entry of zipDirectory(zip.bytes)) {
        assert.equal(entry.madeBy >> 8, 3, entry.name);
        assert.equal(entry.attributes >>> 16, entry.name.endsWith('/') ? 0o40755 : 0o100644, entry.name);
        assert.equal((entry.flags & 0x800) !== 0, /[^\x00-\x7F]/.test(entry.name), entry.name);
      }
      const saved = join(work, `names-${names}.zip`);
      await writeFile(saved, zip.bytes);
      const listed = ['000', ...HOST_NAMES[names].map((name) => `000/${name}`)].sort();
      for (const [unpacker, found] of Object.entries(unpackerNames(saved))) {
        if (found) assert.deepEqual(found, listed, `${unpacker}, ${names}`);
      }
    }
    // On Windows a name that is no 8.3 name gets a short one, A+B.TXT
    // A_B~1.TXT: a later file of that name is the same file there, marked.
    const short = join(work, 'short-names.d88');
    await writeFile(short, tsImage([[latin('A+B'), latin('TXT')], [latin('A_B~1'), latin('TXT')]]));
    const shortPage = await openPage();
    await upload(shortPage, short);
    for (const [names, expected] of [['windows', ['A+B.TXT', 'A_B~1(2).TXT']], ['linux', ['A+B.TXT', 'A_B~1.TXT']]]) {
      const done = rendered(shortPage);
      await shortPage.select('#names', names);
      await done;
      assert.deepEqual((await rowsOf(shortPage)).map((r) => r.name), expected, names);
    }
    await shortPage.close();

    // A save: the name of the host chosen.
    let done = rendered(page);
    await page.select('#names', 'windows');
    await done;
    const twin = await page.$('tr[data-name="GAME(2).BIN"] td.save button.save');
    const saved = await download(page, () => twin.click());
    assert.equal(saved.name, 'GAME(2).BIN');
    assert.equal(Buffer.from(saved.bytes).toString('hex'), Buffer.alloc(64, 0x48).toString('hex'));
    done = rendered(page);
    await page.select('#names', 'linux');
    await done;
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the CP/M format by name or as a pasted diskdef, exact sizes, the format found shown', async (t) => {
    if (!images['one-sided-cpm']) return t.skip('no cpmtools (mkfs.cpm, cpmcp; Debian package cpmtools)');
    const image = images['one-sided-cpm'].path;
    const page = await openPage();
    await upload(page, image);
    // Found on the disk: the diskdef the -j listing gives, its skew noted.
    const listing = native('d88cpm', [image, '-j', '-u', '-l']).stdout.toString('utf8').split('\n')
        .filter(Boolean).map((line) => JSON.parse(line));
    const found = listing.find((r) => r.type === 'disk').diskdef;
    assert.equal(found.detected, true);
    assert.equal(await page.$eval('.disk[data-disk="0"] [data-diskdef]', (d) => d.dataset.diskdef), found.name);
    assert.match(await page.$eval('.disk[data-disk="0"] [data-diskdef] pre', (p) => p.textContent),
        new RegExp(`^diskdef ${found.name}\\n  seclen 512\\n`));

    const setFormat = async (value) => {
      const done = rendered(page);
      await page.$eval('#cpm-format', (input, v) => {
        input.value = v;
        input.dispatchEvent(new Event('change'));
      }, value);
      await done;
    };
    const withDiskdefs = async (text) => {
      const folder = await mkdtemp(join(work, 'diskdefs-'));
      if (text) await writeFile(join(folder, 'diskdefs'), text);
      return folder;
    };
    const nativeWith = (folder, args) => native('d88cpm', [image, '-j', '-u', '-l', ...args], folder).stdout
        .toString('utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        .filter((r) => r.type === 'file').map((f) => ({disk: String(f.disk), name: f.name, size: String(f.size)}));
    // A diskdef pasted into the field, its line breaks gone on the way.
    const diskdef = 'diskdef pasted\n  seclen 512\n  tracks 160\n  sectrk 9\n  blocksize 2048\n  maxdir 128\n' +
      '  skew 0\n  boottrk 2\n  os 2.2\nend\n';
    await setFormat(diskdef.replace(/\s+/g, ' '));
    const folder = await withDiskdefs(diskdef);
    assert.deepEqual(await rowsOf(page), nativeWith(folder, ['-f', 'pasted']));
    assert.equal(await page.$eval('.disk[data-disk="0"] [data-diskdef]', (d) => d.dataset.diskdef), 'pasted');
    // The .zip, whose tree the worker writes with a copy of the tools of its
    // own: the same pasted format and -x as the rows.
    for (const exact of [true, false]) {
      const toggled = rendered(page);
      await page.click('#exact');
      await toggled;
      if (!exact) break;
      native('d88x', [image, '-u', '-o', 'out', '-f', 'pasted', '-x'], folder);
      const zip = await download(page, () => page.click('#download-all'));
      assert.deepEqual(zipTree(zip.bytes), await treeOf(join(folder, 'out')));
    }
    // A built-in name, and -x with it.
    await setFormat('d88cpm');
    assert.deepEqual(await rowsOf(page), nativeWith(folder, ['-f', 'd88cpm']));
    await setFormat('');
    let done = rendered(page);
    await page.click('#exact');
    await done;
    assert.deepEqual(await rowsOf(page), nativeWith(folder, ['-x']));
    assert.notDeepEqual(nativeWith(folder, ['-x']), nativeWith(folder, []));
    // A name no diskdef has: its message, in the page's words, and no rows.
    await setFormat('no-such-format');
    assert.deepEqual(await page.$$eval('[data-message]', (m) => m.map((x) => [x.dataset.code, x.textContent])),
        [['formatUnknown', 'There is no CP/M format named no-such-format: give a built-in name (d88cpm, ibm-3740) ' +
          'or paste its diskdef.']]);
    assert.equal((await rowsOf(page)).length, 0);
    done = rendered(page);
    await page.click('#exact');
    await done;
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a .zip of sets and a folder, picked or dropped: every image inside, its folders kept in the .zip saved', async () => {
    const ts = await readFile(images['sample-ts'].path);
    const cpm = await readFile(images['sample-cpm'].path);
    const sets = join(work, 'sets.zip');
    await writeFile(sets, zipSync({'sets/a/one.d88': ts, 'sets/b/two.D77': cpm, 'sets/notes.txt': Buffer.from('notes')}));
    const page = await openPage();
    await upload(page, sets);
    assert.deepEqual(await page.$$eval('section.image h2', (h) => h.map((x) => x.textContent)),
        ['sets.zip › sets/a/one.d88', 'sets.zip › sets/b/two.D77']);
    assert.deepEqual(await rowsOf(page), [...nativeRows('d88ts', images['sample-ts'].path),
      ...nativeRows('d88cpm', images['sample-cpm'].path)]);
    const zip = await download(page, () => page.click('#download-all'));
    const inFolder = (prefix, tree) => Object.entries(tree).map(([path, hex]) => [`${prefix}/${path}`, hex]);
    const expected = Object.fromEntries([['sets/', ''], ['sets/a/', ''], ['sets/a/one/', ''], ['sets/b/', ''],
      ['sets/b/two/', ''], ...inFolder('sets/a/one', await nativeTree('d88ts', images['sample-ts'].path, work)),
      ...inFolder('sets/b/two', await nativeTree('d88cpm', images['sample-cpm'].path, work))]
        .sort(([a], [b]) => (a < b ? -1 : 1)));
    assert.deepEqual(zipTree(zip.bytes), expected);
    // A .zip without images: said so.
    const empty = join(work, 'no-images.zip');
    await writeFile(empty, zipSync({'notes.txt': Buffer.from('notes')}));
    const listed = page.evaluate(() => new Promise((done) => document.addEventListener('d88-listed', done, {once: true})));
    await (await page.$('#image-input')).uploadFile(empty);
    await listed;
    assert.equal(await page.$eval('.alert span', (a) => a.textContent), '“no-images.zip” holds no .d88 or .d77 file.');
    await page.close();

    // A folder picked: its images, not its other files.
    const folder = join(work, 'picked');
    await mkdir(join(folder, 'inner'), {recursive: true});
    await writeFile(join(folder, 'inner', 'one.d88'), ts);
    await writeFile(join(folder, 'readme.txt'), 'not an image');
    const second = await openPage();
    const done = rendered(second);
    await (await second.$('#folder-input')).uploadFile(folder);
    await done;
    assert.deepEqual(await second.$$eval('section.image h2', (h) => h.map((x) => x.textContent)),
        ['picked/inner/one.d88']);
    assert.deepEqual(await rowsOf(second), nativeRows('d88ts', images['sample-ts'].path));
    assert.equal(await second.$$eval('.alert', (a) => a.length), 0);
    assert.deepEqual(second.errors, []);
    await second.close();

    // A folder dropped as Chromium hands over one dropped from the desktop,
    // walked by its handle and, in a browser without handles, by its
    // entries (nested folders and all): its images, not its other files,
    // their folders kept in the .zip.
    await mkdir(join(folder, 'inner', 'deeper'));
    await writeFile(join(folder, 'inner', 'deeper', 'two.D77'), cpm);
    const expectedZip = Object.fromEntries([['picked/', ''], ['picked/inner/', ''],
      ['picked/inner/deeper/', ''], ['picked/inner/deeper/two/', ''], ['picked/inner/one/', ''],
      ...inFolder('picked/inner/deeper/two', await nativeTree('d88cpm', images['sample-cpm'].path, work)),
      ...inFolder('picked/inner/one', await nativeTree('d88ts', images['sample-ts'].path, work))]
        .sort(([a], [b]) => (a < b ? -1 : 1)));
    for (const handles of [true, false]) {
      const third = await chromium.browser.newPage();
      third.errors = [];
      third.on('pageerror', (error) => third.errors.push(error.message));
      if (!handles) await third.evaluateOnNewDocument(() => delete DataTransferItem.prototype.getAsFileSystemHandle);
      await third.goto(server.url);
      await third.waitForSelector('body[data-ready]', {timeout: 30000});
      await drop(third, folder);
      assert.deepEqual(await third.$$eval('section.image h2', (h) => h.map((x) => x.textContent)),
          ['picked/inner/deeper/two.D77', 'picked/inner/one.d88'], `handles: ${handles}`);
      assert.deepEqual(await rowsOf(third), [...nativeRows('d88cpm', images['sample-cpm'].path),
        ...nativeRows('d88ts', images['sample-ts'].path)]);
      assert.equal(await third.$$eval('.alert', (a) => a.length), 0);
      const droppedZip = await download(third, () => third.click('#download-all'));
      assert.deepEqual(zipTree(droppedZip.bytes), expectedZip, `handles: ${handles}`);
      assert.deepEqual(third.errors, []);
      await third.close();
    }
  });

  test('as a Windows user, desktop and phone: the Windows .zip\'s page\\index.html opened from its folder, a .zip ' +
      'of a set dropped, Windows names, the files the Windows build writes', async (t) => {
    if (!WINDOWS_PACKAGE) return t.skip('no Windows .zip (cpack in build/mingw, after web/build.sh)');
    const unpacked = join(work, 'windows-package');
    for (const [path, data] of Object.entries(unzipSync(await readFile(WINDOWS_PACKAGE)))) {
      if (path.endsWith('/')) continue;
      await mkdir(dirname(join(unpacked, path)), {recursive: true});
      await writeFile(join(unpacked, path), data);
    }
    const [top] = await readdir(unpacked);
    // A set of names each host takes differently, and one of every kind of
    // disk, its FAT disk damaged where there is one.
    const ts = await readFile(images['sample-ts'].path);
    const cpm = await readFile(images['sample-cpm'].path);
    const kinds = Buffer.concat([ts, images['fat-damaged'] ? await readFile(images['fat-damaged'].path) : ts, cpm]);
    const setImages = {'set/more/kinds.d88': kinds, 'set/names.d88': tsImage(NAME_FILES)};
    const set = join(work, 'windows-set.zip');
    await writeFile(set, zipSync(setImages));

    // What the Windows build writes: the package's own d88x.exe under Wine,
    // each image into the folder the page gives it; else the names the
    // Windows build is known to write.
    const wrote = join(work, 'windows-wrote');
    let expected = null;
    for (const [path, data] of Object.entries(setImages)) {
      const folder = join(wrote, path.replace(/\.d88$/, ''));
      await mkdir(folder, {recursive: true});
      await writeFile(join(work, 'windows-image.d88'), data);
      const run = spawnSync('wine', [join(unpacked, top, 'd88x.exe'), join(work, 'windows-image.d88'), '-u'], {cwd: folder,
        env: {...process.env, WINEDEBUG: '-all', WINEPREFIX: process.env.WINEPREFIX || join(ROOT, 'build/mingw/wine')},
        timeout: 240000});
      expected = run.error || run.status !== 0 ? null : true;
      if (!expected) break;
    }
    if (expected) expected = await treeOf(wrote);
    t.diagnostic(expected ? 'compared with the package\'s d88x.exe under Wine' :
      'no Wine: the names compared with those the Windows build writes');

    for (const [layout, viewport] of [['desktop', {width: 1200, height: 900}],
      ['phone', {width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true}]]) {
      const page = await openPage(pathToFileURL(join(unpacked, top, 'page', 'index.html')).href);
      await page.setViewport(viewport);
      await drop(page, set);
      assert.deepEqual(await page.$$eval('section.image h2', (h) => h.map((x) => x.textContent)),
          ['windows-set.zip › set/more/kinds.d88', 'windows-set.zip › set/names.d88'], layout);
      const done = rendered(page);
      await page.select('#names', 'windows');
      await done;
      // The README's pictures: the set's FAT disk, damaged, in view.
      await page.$eval('section.image article.disk[data-disk="2"]', (disk) => disk.scrollIntoView());
      await page.screenshot({path: join(SHOTS, `windows-package-${layout}.png`)});
      const zip = zipTree((await download(page, () => page.click('#download-all'))).bytes);
      if (expected) {
        assert.deepEqual(zip, expected, layout);
      } else {
        assert.deepEqual(Object.keys(zip).filter((path) => path.startsWith('set/names/000/')).sort(),
            HOST_NAMES.windows.map((name) => `set/names/000/${name}`).sort(), layout);
      }
      assert.deepEqual(page.errors, [], layout);
      await page.close();
    }
    // A folder dropped there, one folder in it: read by its handle, as
    // Chromium lets a page opened from a file read no dropped entry; where
    // the browser gives no handle, the page says which way works.
    const folder = join(work, 'windows-folder');
    await mkdir(join(folder, 'inner'), {recursive: true});
    await writeFile(join(folder, 'inner', 'one.d88'), ts);
    await writeFile(join(folder, 'notes.txt'), 'not an image');
    for (const handles of [true, false]) {
      const page = await chromium.browser.newPage();
      if (!handles) await page.evaluateOnNewDocument(() => delete DataTransferItem.prototype.getAsFileSystemHandle);
      await page.goto(pathToFileURL(join(unpacked, top, 'page', 'index.html')).href);
      await page.waitForSelector('body[data-ready]', {timeout: 30000});
      await drop(page, folder);
      if (handles) {
        assert.deepEqual(await page.$$eval('section.image h2', (h) => h.map((x) => x.textContent)),
            ['windows-folder/inner/one.d88']);
        assert.deepEqual(await rowsOf(page), nativeRows('d88ts', images['sample-ts'].path));
      }
      assert.deepEqual(await page.$$eval('.alert span', (a) => a.map((x) => x.textContent)), handles ? [] :
        ['This browser does not let a page opened from a file read the dropped folder “windows-folder”: open it ' +
          'with “Open a folder…”.']);
      await page.close();
    }
  });

  test('reading: ranges, messages of the reader chosen, the overview, focus, a look inside, progress', async () => {
    const page = await openPage();
    // [data-progress] is there while the images load, gone after.
    await page.evaluate(() => {
      window.progressSeen = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-progress]')) window.progressSeen = true;
      }).observe(document.body, {childList: true, subtree: true});
    });
    await upload(page, images.mixed.path, images['damaged-ts'].path, images['damaged-cpm'].path);
    assert.equal(await page.evaluate(() => window.progressSeen), true);
    assert.equal(await page.$('[data-progress]'), null);
    assert.equal(await page.$eval('[data-version]', (v) => v.dataset.version),
        (await readFile(join(ROOT, 'CMakeLists.txt'), 'utf8')).match(/project\(d88tools VERSION ([0-9.]+)/)[1]);

    // Blocks as ranges: PROG.COM of the damaged CP/M disk.
    const blocks = JSON.parse(native('d88cpm', [images['damaged-cpm'].path, '-j', '-u', '-l']).stdout.toString('utf8')
        .split('\n').find((l) => l.includes('"name":"PROG.COM"'))).blocks;
    const ranges = [];
    for (let i = 0; i < blocks.length;) {
      let j = i;
      while (j + 1 < blocks.length && blocks[j + 1] === blocks[j] + 1) ++j;
      ranges.push(j === i ? `${blocks[i]}` : `${blocks[i]}-${blocks[j]}`);
      i = j + 1;
    }
    assert.ok(ranges.some((r) => r.includes('-')), blocks.join());
    const images2 = await page.$$('section.image');
    assert.equal(await images2[2].$eval('tr[data-name="PROG.COM"]', (r) => r.cells[2].textContent),
        `user 0, blocks ${ranges.join(' ')}`);

    // Messages: in the page's words, each of its disk counted from 0, only
    // d88x's run's (d88ts cannot read the CP/M disks of the mixed set: not
    // shown); the blank disk no reader reads says so.
    const messages = (section) => section.$$eval('[data-message]', (m) => m.map((x) => [x.dataset.code, x.dataset.disk,
      x.textContent]));
    assert.deepEqual(await messages(images2[0]), [['noFileSystem', '4', 'Disk 4: no file system these tools read.']]);
    assert.deepEqual(await messages(images2[1]), [['fileRead', '0', 'Disk 0: GAME.BIN could not be read in full.']]);
    assert.deepEqual(await messages(images2[2]), [['fileRead', '0', 'Disk 0: PROG.COM could not be read in full.']]);

    // The overview of the set of five disks: reader, files, a filter.
    const list = await images2[0].$('[data-disk-list]');
    assert.deepEqual(await list.$$eval('li', (l) => l.map((x) => x.textContent)), (await images2[0].$$eval('article.disk',
        (a) => a.map((x) => x.querySelector('h3').textContent))).map((heading, i) =>
      `${heading} ${['d88ts · 3 files', 'd88ts · 2 files', 'd88cpm · 3 files', 'd88cpm · 1 file', 'not read'][i]}`));
    await list.$eval('input', (input) => {
      input.value = 'blank';
      input.dispatchEvent(new Event('input'));
    });
    assert.deepEqual(await images2[0].$$eval('article.disk', (a) => a.filter((x) => !x.hidden).map((x) => x.dataset.disk)),
        ['4']);
    await list.$eval('input', (input) => {
      input.value = '';
      input.dispatchEvent(new Event('input'));
    });
    // A disk no tool reads, but with tracks, gets its map; one without none.
    assert.equal(await images2[0].$eval('[data-disk-map="4"]', (m) => m.classList.contains('nomap')), true);

    // The focus on a row outlines its sectors as the pointer does; the map
    // takes the focus, the arrow keys move over it.
    await images2[1].$eval('tr[data-name="GAME.BIN"]', (r) => r.focus());
    const gameNumber = await images2[1].$eval('tr[data-name="GAME.BIN"]', (r) => r.dataset.file);
    assert.equal(await images2[1].$eval('[data-disk-map="0"]', (m) => m.dataset.lit), gameNumber);
    const canvas = await images2[1].$('[data-disk-map="0"] canvas');
    await canvas.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    const [, , owner] = nativeCells('d88ts', images['damaged-ts'].path).get(0).find(([track, r]) => track === 2 && r === 1);
    assert.equal(await images2[1].$eval('[data-disk-map="0"] .pointed', (p) => p.textContent),
        `Track 2, sector 1: ${owner}`);

    // A look inside: the text as code page 932, the hex.
    const tree = await nativeTree('d88ts', images['sample-ts'].path, work);
    const readme = Buffer.from(tree['000/README.TXT'], 'hex');
    await (await images2[1].$('tr[data-name="README.TXT"] button.peek')).click();
    await page.waitForSelector('dialog[data-peek][open]');
    assert.equal(await page.$eval('dialog[data-peek] pre', (p) => p.textContent),
        new TextDecoder('shift_jis').decode(readme).replace(/\r\n?/g, '\n').replace(/[\x00-\x08\x0B-\x1F\x7F]/g, '·'));
    await page.click('dialog[data-peek] button[data-view="hex"]');
    assert.ok((await page.$eval('dialog[data-peek] pre', (p) => p.textContent)).startsWith(`000000  ${
      [...readme.subarray(0, 16)].map((b) => b.toString(16).padStart(2, '0')).join(' ')}`));
    await page.screenshot({path: join(SHOTS, 'peek.png')});
    await page.click('dialog[data-peek] .close');

    // No file colour near the states' red (missing) and orange (short).
    const hues = await page.evaluate(() => [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .map((rule) => /--swatch:\s*hsl\(([\d.]+)/.exec(rule.cssText)).filter(Boolean).map((m) => Number(m[1])));
    assert.ok(hues.length > 0);
    const away = (hue, from) => Math.min(Math.abs(hue - from), 360 - Math.abs(hue - from));
    assert.deepEqual(hues.filter((hue) => away(hue, 354) < 35 || away(hue, 33) < 35), []);
    assert.deepEqual(page.errors, []);
    await page.close();

    // In Japanese; and a tool chosen by hand: its run's messages, as its -j
    // gives their codes and disks.
    const japanese = await openPage(server.url, 'ja-JP');
    await upload(japanese, images.mixed.path);
    assert.deepEqual(await messages(japanese),
        [['noFileSystem', '4', 'ディスク 4: これらのツールで読めるファイルシステムがありません。']]);
    for (const tool of ['ts', 'cpm']) {
      const redone = rendered(japanese);
      await japanese.select('#tool', tool);
      await redone;
      const expected = native(`d88${tool}`, [images.mixed.path, '-j', '-u', '-l']).stdout.toString('utf8')
          .split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((r) => r.type === 'message')
          .map((r) => [r.code, r.disk === null ? '' : String(r.disk)]);
      assert.deepEqual((await messages(japanese)).map(([code, disk]) => [code, disk]), expected, tool);
    }
    assert.deepEqual(japanese.errors, []);
    await japanese.close();
  });

  test('the .zip is made beside the page, with a bar, and stops when asked', async () => {
    const page = await openPage();
    await upload(page, images['sample-ts'].path);
    const folder = await mkdtemp(join(work, 'cancelled-'));
    const session = await chromium.browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder, eventsEnabled: true});
    let started = false;
    session.on('Browser.downloadWillBegin', () => {
      started = true;
    });
    // The bar and its button are there from the click on.
    await page.evaluate(() => {
      document.querySelector('#download-all').click();
      document.querySelector('[data-progress] button').click();
    });
    await page.waitForFunction(() => !document.querySelector('[data-progress]'));
    await new Promise((wait) => setTimeout(wait, 1000));
    assert.equal(started, false);
    assert.deepEqual(await readdir(folder), []);
    // Asked again, it saves.
    const zip = await download(page, () => page.click('#download-all'));
    assert.deepEqual(zipTree(zip.bytes), await nativeTree('d88ts', images['sample-ts'].path, work));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a phone\'s width, light and dark: nothing wider than the screen, every button whole', async () => {
    for (const scheme of ['light', 'dark']) {
      const desktop = await openPage();
      await desktop.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
      await upload(desktop, images['damaged-cpm'].path);
      await desktop.screenshot({path: join(SHOTS, `desktop-${scheme}.png`), fullPage: true});
      await desktop.close();
      for (const language of ['en-US', 'ja-JP']) {
        const page = await openPage(server.url, language);
        await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
        await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true});
        await upload(page, images['damaged-cpm'].path);
        assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 390),
            `${scheme} ${language}: ${await page.evaluate(() => document.documentElement.scrollWidth)} px wide`);
        const clipped = await page.$$eval('button, .button', (buttons) => buttons.filter((b) => b.offsetParent &&
          (b.getBoundingClientRect().right > 390 || b.scrollWidth > b.clientWidth + 1)).map((b) => b.textContent));
        assert.deepEqual(clipped, [], `${scheme} ${language}`);
        await page.screenshot({path: join(SHOTS, `phone-${scheme}-${language}.png`), fullPage: true});
        assert.deepEqual(page.errors, []);
        await page.close();
      }
    }
  });

  test('opened from its folder (file://), offline', async () => {
    const page = await openPage(pathToFileURL(join(PAGE, 'index.html')).href);
    await upload(page, images['sample-cpm'].path);
    assert.deepEqual(await rowsOf(page), nativeRows('d88cpm', images['sample-cpm'].path));
    assert.deepEqual(page.errors, []);
    await page.close();
    assert.ok((await stat(join(SHOTS, 'sample-ts.png'))).size > 0);
  });
});
