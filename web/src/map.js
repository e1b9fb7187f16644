// The disk map: one column per track index, one row per record, each sector
// coloured by what holds it. Pointing at a sector names it and its file.
import {sectorsOf} from './engine.js';
import {t} from './i18n.js';

// A cell is at least this wide, wider where the disk has few tracks; as
// high as the disk's records leave room for.
const MIN_CELL_WIDTH = 5;
const MAP_WIDTH = 960;
const MAX_CELL_WIDTH = 18;
const MAP_HEIGHT = 120;
const MIN_CELL_HEIGHT = 4;
const MAX_CELL_HEIGHT = 14;
const GAP = 1;

const dark = () => typeof matchMedia === 'function' && matchMedia('(prefers-color-scheme: dark)').matches;

// The states' colours, as the page's scheme is when a map is drawn: in dark
// mode the free and absent cells are dark and the directory light, so that
// each stands out from the ground.
export const COLOURS = {
  get directory() { return dark() ? '#a9b8d4' : '#2f3e57'; },
  get free() { return dark() ? '#3a4252' : '#d9dee6'; },
  get absent() { return dark() ? '#20252e' : '#f4f5f7'; },
  missing: '#d62839',
  short: '#f08c00',
  get outline() { return dark() ? '#ffffff' : '#111111'; },
};

// Hues kept for the states: missing is red (about 354°), short orange
// (about 33°); no file colour comes within 35° of either.
const FIRST_FILE_HUE = 70;
const FILE_HUES = 250;

// A file's colour: hues spread by the golden angle, so neighbours differ,
// outside the states' hues.
export function fileColour(number) {
  const hue = FIRST_FILE_HUE + (number * 137.508 + 130) % FILE_HUES;
  return `hsl(${hue.toFixed(1)} 60% 62%)`;
}

// What each cell holds and what the reader found there. The columns are
// the track indexes, the rows the records (R) that occur on the disk or
// among the sectors read, sorted; cell = track * rows + row. owner: the
// file's number, DIRECTORY or FREE; state: o, s or m (whole, short,
// missing). A sector the walk read has the state its read found (a file's
// sector that is not there is missing in that file's place); any other is
// free where the disk holds it, else absent (m).
const DIRECTORY = -2;
const FREE = -1;
const WHOLE = 'o'.charCodeAt(0);

function stateOf(wanted, got) {
  return got === 0 ? MISSING : got < wanted ? SHORT : WHOLE;
}

// Sorted numbers as runs: 1, 2, 3, 4, 238 as "1–4, 238". A stray record
// number on a damaged disk is not taken for a range of hundreds of rows.
export function runsText(numbers) {
  const runs = [];
  for (let i = 0; i < numbers.length;) {
    let j = i;
    while (j + 1 < numbers.length && numbers[j + 1] === numbers[j] + 1) ++j;
    runs.push(j === i ? `${numbers[i]}` : `${numbers[i]}–${numbers[j]}`);
    i = j + 1;
  }
  return runs.length ? runs.join(', ') : '0';
}

export function cellsOf(disk, map) {
  const reads = [[DIRECTORY, disk.directory || []], ...disk.files.map((file) => [file.number, sectorsOf(file)])];
  const records = new Set();
  let tracks = map.tracks.length;
  map.tracks.forEach((rs) => rs.forEach((r) => records.add(r)));
  for (const [, sectors] of reads) {
    for (const [track, r] of sectors) {
      records.add(r);
      tracks = Math.max(tracks, track + 1);
    }
  }
  const rows = [...records].sort((a, b) => a - b);
  const rowOf = new Map(rows.map((r, i) => [r, i]));
  const count = rows.length;
  const owner = new Int32Array(tracks * count).fill(FREE);
  const state = new Uint8Array(tracks * count).fill(MISSING);
  map.tracks.forEach((rs, track) => {
    for (const r of rs) state[track * count + rowOf.get(r)] = WHOLE;
  });
  for (const [track, r] of map.short) state[track * count + rowOf.get(r)] = SHORT;
  let missing = 0;
  let short = 0;
  for (const [who, sectors] of reads) {
    for (const [track, r, wanted, got] of sectors) {
      const cell = track * count + rowOf.get(r);
      // A sector two files read is drawn as the first's.
      if (owner[cell] !== FREE) continue;
      owner[cell] = who;
      state[cell] = stateOf(wanted, got);
      if (state[cell] === MISSING) ++missing;
      if (state[cell] === SHORT) ++short;
    }
  }
  return {owner, state, rows, records: count, tracks, missing, short};
}

const MISSING = 'm'.charCodeAt(0);
const SHORT = 's'.charCodeAt(0);

function cellColour(owner, state, colours, states) {
  const held = owner !== FREE;
  if (state === MISSING) return held ? states.missing : states.absent;
  if (state === SHORT) return states.short;
  if (owner === DIRECTORY) return states.directory;
  return held ? colours[owner] : states.free;
}

function describe(disk, owner, state, track, record) {
  const held = owner !== FREE;
  let what = t('mapFree');
  if (owner === DIRECTORY) what = t(disk.tool === 'fat' ? 'mapDirectoryFat' : 'mapDirectory');
  else if (held) what = disk.files[owner].name;
  let how = '';
  if (state === MISSING) how = held ? t('mapMissing') : t('mapNoSector');
  else if (state === SHORT) how = t('mapShort');
  const where = t('mapSector', track, record);
  return how ? `${where}: ${what} (${how})` : `${where}: ${what}`;
}

// Draws the map of disk into frame (an empty element); highlight(file or
// null) is called as the pointer moves over a file's sectors.
export function renderMap(frame, disk, map, highlight) {
  const {owner, state, rows, records, tracks, missing, short} = cellsOf(disk, map);
  const w = Math.max(MIN_CELL_WIDTH, Math.min(MAX_CELL_WIDTH, Math.floor(MAP_WIDTH / Math.max(1, tracks)) - GAP));
  const h = Math.max(MIN_CELL_HEIGHT, Math.min(MAX_CELL_HEIGHT, Math.floor(MAP_HEIGHT / Math.max(1, records)) - GAP));
  const colours = disk.files.map((file) => fileColour(file.number));
  const canvas = document.createElement('canvas');
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, tracks * (w + GAP));
  const height = Math.max(1, records * (h + GAP));
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  const g = canvas.getContext('2d');
  g.scale(scale, scale);
  const draw = (file) => {
    const lit = file ? file.number : null;
    const states = {...COLOURS};
    g.clearRect(0, 0, width, height);
    const crosses = [];
    const outlines = [];
    for (let track = 0; track < tracks; ++track) {
      for (let row = 0; row < records; ++row) {
        const cell = track * records + row;
        const x = track * (w + GAP);
        const y = row * (h + GAP);
        g.fillStyle = cellColour(owner[cell], state[cell], colours, states);
        g.fillRect(x, y, w, h);
        if (state[cell] === MISSING && owner[cell] !== FREE) crosses.push(x, y);
        if (lit !== null && owner[cell] === lit) outlines.push(x, y);
      }
    }
    // A cross: the sector a file or the directory needs is not there.
    g.strokeStyle = '#fff';
    g.lineWidth = 1;
    g.beginPath();
    for (let i = 0; i < crosses.length; i += 2) {
      const x = crosses[i];
      const y = crosses[i + 1];
      g.moveTo(x + 1, y + 1);
      g.lineTo(x + w - 1, y + h - 1);
      g.moveTo(x + w - 1, y + 1);
      g.lineTo(x + 1, y + h - 1);
    }
    g.stroke();
    g.strokeStyle = states.outline;
    g.lineWidth = 1.5;
    for (let i = 0; i < outlines.length; i += 2) g.strokeRect(outlines[i] + 0.75, outlines[i + 1] + 0.75, w - 1.5, h - 1.5);
    // The keyboard's cell.
    if (cursor !== null && document.activeElement === canvas) {
      g.strokeStyle = states.outline;
      g.lineWidth = 2;
      g.strokeRect(Math.floor(cursor / records) * (w + GAP) - 1, (cursor % records) * (h + GAP) - 1, w + 2, h + 2);
    }
  };
  let cursor = null;
  draw(null);

  frame.dataset.missing = String(missing);
  frame.dataset.short = String(short);
  frame.dataset.tracks = String(tracks);
  frame.dataset.records = String(records);
  frame.dataset.first = String(rows.length ? rows[0] : 0);
  frame.dataset.rows = rows.join(',');
  frame.setAttribute('role', 'group');
  frame.setAttribute('aria-label', t('mapLabel', tracks, records, missing, short));
  const scroller = document.createElement('div');
  scroller.className = 'map-scroll';
  scroller.append(canvas);
  const axis = document.createElement('div');
  axis.className = 'axis';
  axis.textContent = t('mapAxis', tracks - 1, runsText(rows));
  frame.append(axis, scroller);

  const pointed = document.createElement('div');
  pointed.className = 'pointed';
  pointed.setAttribute('aria-live', 'polite');
  pointed.textContent = t('mapPoint');
  frame.append(pointed);

  let current = null;
  let shown = null;
  // Names the cell and lights its file, from the pointer, a tap or the keys.
  const point = (cell) => {
    canvas.title = describe(disk, owner[cell], state[cell], Math.floor(cell / records), rows[cell % records]);
    pointed.textContent = canvas.title;
    const file = owner[cell] >= 0 ? disk.files[owner[cell]] : null;
    if (file !== current || cursor !== shown) {
      current = file;
      shown = cursor;
      draw(current);
      highlight(current);
    }
  };
  const cellAt = (event) => {
    const box = canvas.getBoundingClientRect();
    const track = Math.floor((event.clientX - box.left) / (w + GAP));
    const row = Math.floor((event.clientY - box.top) / (h + GAP));
    if (track < 0 || track >= tracks || row < 0 || row >= records) return null;
    return track * records + row;
  };
  canvas.addEventListener('pointermove', (event) => {
    const cell = cellAt(event);
    if (cell !== null) point(cell);
  });
  canvas.addEventListener('pointerdown', (event) => {
    const cell = cellAt(event);
    if (cell !== null) point(cell);
  });
  canvas.addEventListener('pointerleave', (event) => {
    if (event.pointerType !== 'mouse' || document.activeElement === canvas) return;
    current = null;
    pointed.textContent = t('mapPoint');
    draw(null);
    highlight(null);
  });
  canvas.tabIndex = 0;
  canvas.setAttribute('aria-label', t('mapKeys'));
  canvas.addEventListener('focus', () => {
    if (cursor === null) cursor = 0;
    point(cursor);
    draw(current);
  });
  canvas.addEventListener('blur', () => {
    current = null;
    shown = null;
    draw(null);
    highlight(null);
  });
  canvas.addEventListener('keydown', (event) => {
    const moves = {ArrowLeft: -records, ArrowRight: records, ArrowUp: -1, ArrowDown: 1};
    if (!(event.key in moves)) return;
    event.preventDefault();
    const track = Math.floor(cursor / records);
    const row = cursor % records;
    const next = event.key === 'ArrowUp' || event.key === 'ArrowDown' ?
      track * records + Math.min(records - 1, Math.max(0, row + moves[event.key])) :
      Math.min(tracks - 1, Math.max(0, track + Math.sign(moves[event.key]))) * records + row;
    cursor = next;
    point(cursor);
  });
  // A row's pointer or focus: its file's sectors outlined.
  frame.showFile = (file) => {
    frame.dataset.lit = file ? String(file.number) : '';
    draw(file);
  };
  // For tests: the cells the walk read, [track, R, owner's name (null for
  // the directory), state letter].
  frame.readCells = () => {
    const cells = [];
    for (let cell = 0; cell < owner.length; ++cell) {
      if (owner[cell] === FREE) continue;
      const name = owner[cell] === DIRECTORY ? null : disk.files[owner[cell]].name;
      cells.push([Math.floor(cell / records), rows[cell % records], name, String.fromCharCode(state[cell])]);
    }
    return cells;
  };
  return frame;
}
