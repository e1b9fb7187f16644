// The disk map: one column per track index, one row per record, each sector
// coloured by what holds it. Pointing at a sector names it and its file.
import {t} from './i18n.js';

// A cell is at least this wide, wider where the disk has few tracks.
const CELL_WIDTH = {ts: 7, cpm: 5};
const MAP_WIDTH = 960;
const MAX_CELL_WIDTH = 18;
const CELL_HEIGHT = {ts: 14, cpm: 7};
const GAP = 1;

export const COLOURS = {
  directory: '#2f3e57',
  free: '#d9dee6',
  absent: '#f4f5f7',
  missing: '#d62839',
  short: '#f08c00',
};

// A file's colour: hues spread by the golden angle, so neighbours differ.
export function fileColour(number) {
  const hue = (number * 137.508 + 200) % 360;
  return `hsl(${hue.toFixed(1)} 60% 62%)`;
}

// The state of every cell: who holds it and what the reader found there.
export function cellsOf(disk, map) {
  const owners = new Map();
  for (const file of disk.files) {
    for (const key of file.sectors) if (!owners.has(key)) owners.set(key, file);
  }
  const [dirTrack, dirFirst, dirLast] = map.directory;
  const cells = [];
  let missing = 0;
  let short = 0;
  map.tracks.forEach((states, track) => {
    for (let i = 0; i < states.length; ++i) {
      const record = map.first + i;
      const key = track + ':' + record;
      const file = owners.get(key) || null;
      const directory = track === dirTrack && record >= dirFirst && record <= dirLast;
      const state = states[i];
      const held = file !== null || directory;
      if (held && state === 'm') ++missing;
      if (held && state === 's') ++short;
      cells.push({track, record, file, directory, state, held});
    }
  });
  return {cells, missing, short};
}

function cellColour(cell, colours) {
  if (cell.state === 'm') return cell.held ? COLOURS.missing : COLOURS.absent;
  if (cell.state === 's' && cell.held) return COLOURS.short;
  if (cell.directory) return COLOURS.directory;
  if (cell.file) return colours[cell.file.number];
  return cell.state === 's' ? COLOURS.short : COLOURS.free;
}

function describe(cell) {
  let what;
  if (cell.directory) what = t('mapDirectory');
  else if (cell.file) what = cell.file.name;
  else what = t('mapFree');
  let state = '';
  if (cell.state === 'm') state = cell.held ? t('mapMissing') : t('mapNoSector');
  else if (cell.state === 's') state = t('mapShort');
  const where = t('mapSector', cell.track, cell.record);
  return state ? `${where}: ${what} (${state})` : `${where}: ${what}`;
}

// Draws the map of disk into a new element; highlight(file or null) is
// called as the pointer moves over a file's sectors.
export function renderMap(disk, map, tool, highlight) {
  const {cells, missing, short} = cellsOf(disk, map);
  const records = map.last - map.first + 1;
  const tracks = map.tracks.length;
  const w = Math.max(CELL_WIDTH[tool], Math.min(MAX_CELL_WIDTH, Math.floor(MAP_WIDTH / Math.max(1, tracks)) - GAP));
  const colours = disk.files.map((file) => fileColour(file.number));
  const h = CELL_HEIGHT[tool];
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
  const cellAt = (track, row) => cells[track * records + row];
  const draw = (file) => {
    g.clearRect(0, 0, width, height);
    for (let track = 0; track < tracks; ++track) {
      for (let row = 0; row < records; ++row) {
        const cell = cellAt(track, row);
        const x = track * (w + GAP);
        const y = row * (h + GAP);
        g.fillStyle = cellColour(cell, colours);
        g.fillRect(x, y, w, h);
        if (cell.state === 'm' && cell.held) {
          // A cross: the sector a file or the directory needs is not there.
          g.strokeStyle = '#fff';
          g.lineWidth = 1;
          g.beginPath();
          g.moveTo(x + 1, y + 1);
          g.lineTo(x + w - 1, y + h - 1);
          g.moveTo(x + w - 1, y + 1);
          g.lineTo(x + 1, y + h - 1);
          g.stroke();
        }
        if (file && cell.file === file) {
          g.strokeStyle = '#111';
          g.lineWidth = 1.5;
          g.strokeRect(x + 0.75, y + 0.75, w - 1.5, h - 1.5);
        }
      }
    }
  };
  draw(null);

  const frame = document.createElement('div');
  frame.className = 'map';
  frame.dataset.diskMap = String(disk.index);
  frame.dataset.missing = String(missing);
  frame.dataset.short = String(short);
  frame.dataset.tracks = String(tracks);
  frame.dataset.records = String(records);
  frame.dataset.first = String(map.first);
  frame.setAttribute('role', 'img');
  frame.setAttribute('aria-label', t('mapLabel', tracks, records, missing, short));
  const scroller = document.createElement('div');
  scroller.className = 'map-scroll';
  scroller.append(canvas);
  const axis = document.createElement('div');
  axis.className = 'axis';
  axis.textContent = t('mapAxis', tracks - 1, map.first, map.last);
  frame.append(axis, scroller);

  const pointed = document.createElement('div');
  pointed.className = 'pointed';
  pointed.setAttribute('aria-live', 'polite');
  pointed.textContent = t('mapPoint');
  frame.append(pointed);

  let current = null;
  canvas.addEventListener('mousemove', (event) => {
    const box = canvas.getBoundingClientRect();
    const track = Math.floor((event.clientX - box.left) / (w + GAP));
    const row = Math.floor((event.clientY - box.top) / (h + GAP));
    if (track < 0 || track >= tracks || row < 0 || row >= records) return;
    const cell = cellAt(track, row);
    canvas.title = describe(cell);
    pointed.textContent = canvas.title;
    if (cell.file !== current) {
      current = cell.file;
      draw(current);
      highlight(current);
    }
  });
  canvas.addEventListener('mouseleave', () => {
    current = null;
    pointed.textContent = t('mapPoint');
    draw(null);
    highlight(null);
  });
  frame.showFile = (file) => draw(file);
  return frame;
}
