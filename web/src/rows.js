// A disk's files as a table: one row a file, sortable by each column; on a
// narrow screen each row is a card of its own (style.css).
import {language, t} from './i18n.js';
import {fatDamage, fatPlaceKey, fatPlaceText} from './fat.js';
import {fileColour} from './map.js';

const numbers = new Intl.NumberFormat(language);

// Most names need no escape: the test costs less than a replace that finds
// nothing.
const NEEDS_ESCAPE = /[&<>"']/;
export function escapeHtml(text) {
  const s = String(text);
  return NEEDS_ESCAPE.test(s) ? s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`) : s;
}

// The swatches' colours as classes (c0, c1, ...) in a stylesheet of their
// own, the palette made as far as the longest directory so far: a class is
// parsed faster than an inline style on every row.
let paletteSize = 0;
let palette = null;
function ensurePalette(count) {
  if (count <= paletteSize) return;
  if (!palette) {
    palette = document.createElement('style');
    document.head.append(palette);
  }
  const rules = [];
  for (let n = paletteSize; n < count; ++n) rules.push(`.c${n}{--swatch:${fileColour(n)}}`);
  palette.append(rules.join('\n') + '\n');
  paletteSize = count;
}

// Sorted numbers as runs: 83, 84, ..., 303, 0 as "83-303, 0"; a hole (0)
// stays where it is.
export function rangesText(values) {
  const runs = [];
  for (let i = 0; i < values.length;) {
    let j = i;
    while (j + 1 < values.length && values[j] !== 0 && values[j + 1] === values[j] + 1) ++j;
    runs.push(j === i ? `${values[i]}` : `${values[i]}-${values[j]}`);
    i = j + 1;
  }
  return runs.join(' ');
}

const UNNAMABLE = new Set(['', '.', '..']);

export function damageOf(file, tool) {
  if (file.path === null) {
    // Not written: a name no file can have, no byte to write (d88ts writes
    // no empty file), or no byte read.
    if (UNNAMABLE.has(file.name)) return {text: t('unnamable'), bad: true};
    if (file.size === 0) return {text: t('emptyFile'), bad: false};
    return {text: t('nothingRead'), bad: true};
  }
  if (tool === 'cpm' && file.unreadBlocks.length) return {text: t('unreadBlocks', rangesText(file.unreadBlocks)), bad: true};
  const fat = tool === 'fat' ? fatDamage(file) : null;
  if (fat) return fat;
  if (file.damaged) return {text: t('damaged'), bad: true};
  return {text: t('intact'), bad: false};
}

function placeText(file, tool) {
  if (tool === 'fat') return fatPlaceText(file);
  if (tool === 'ts') {
    const place = t('placeTs', file.track, file.sector);
    return file.pcmHeaderCut ? `${place} · ${t('pcmCut')}` : place;
  }
  return t('placeCpm', file.user, file.blocks.length, rangesText(file.blocks));
}

const SORT_KEYS = {
  // A file in a folder sorts by its path: the folders stay together.
  name: (f) => (f.folders && f.folders.length ? `${f.folders.join('/')}/${f.name}` : f.name),
  size: (f) => f.size,
  place: (f) => (f.track !== undefined ? f.track * 256 + f.sector : f.clusters ? fatPlaceKey(f) :
    f.user * 65536 + (f.blocks[0] || 0)),
  // An empty file not written is no damage.
  damage: (f) => (f.path === null ? (damageOf(f).bad ? 2 : 0) : f.damaged ? 1 : 0),
};

const COLUMNS = [['name', ''], ['size', 'num'], ['place', ''], ['damage', '']];

// The head of every file table, made once and cloned.
let tableHead = null;
function headOfTable() {
  if (!tableHead) {
    const table = document.createElement('table');
    table.innerHTML = '<thead><tr>' + COLUMNS.map(([key, cls]) =>
      `<th scope="col" class="${cls}" data-sort="${key}"><button type="button">${escapeHtml(t(key))}</button></th>`)
        .join('') + `<th scope="col"><span class="visually-hidden">${escapeHtml(t('save'))}</span></th></tr></thead>`;
    tableHead = table.tHead;
  }
  return tableHead.cloneNode(true);
}

// A row as little as the page needs to show it: the cells' looks come from
// their column, the swatch from the row's class; the titles (the name's
// bytes, "Save NAME") are set when the pointer or the focus comes to the
// row. Each cell carries its column's word for the narrow layout.
// A file in folders (d88fat's) shows them before its name, indented by
// their depth: the rows, in the walk's order, read as the tree.
function nameHtml(file, name) {
  const folders = file.folders;
  if (!folders || folders.length === 0) return `<td>${name}</td>`;
  const path = escapeHtml(folders.join('/'));
  return `<td class="in-folder" style="--depth:${folders.length}" data-folder="${path}">` +
    `<span class="folder">${path}/</span>${name}</td>`;
}

function rowHtml(disk, file, buttons, labels) {
  const damage = damageOf(file, disk.tool);
  const name = escapeHtml(file.name);
  return `<tr class="c${file.number}" data-file="${file.number}" data-disk="${disk.index}" ` +
    `data-name="${name}" data-size="${file.size}" tabindex="-1">${nameHtml(file, name)}` +
    `<td data-label="${labels[1]}">${numbers.format(file.size)}</td>` +
    `<td data-label="${labels[2]}">${escapeHtml(placeText(file, disk.tool))}</td>` +
    `${damage.bad ? `<td class="damage bad" data-label="${labels[3]}">` : `<td data-label="${labels[3]}">`}${escapeHtml(damage.text)}</td>` +
    `<td class="save">${file.path === null ? '' : buttons}</td></tr>`;
}

// actions: {save(file), peek(file)}; onHover(file or null) as the pointer
// or the focus comes to a row and leaves the table.
export function makeTable(disk, onHover, actions) {
  const table = document.createElement('table');
  table.className = 'files';
  table.append(headOfTable());
  ensurePalette(disk.files.length);
  const buttons = `<button type="button" class="save">${escapeHtml(t('save'))}</button>` +
    `<button type="button" class="peek">${escapeHtml(t('peek'))}</button>`;
  const labels = COLUMNS.map(([key]) => escapeHtml(t(key)));
  const body = document.createElement('tbody');
  body.innerHTML = disk.files.map((file) => rowHtml(disk, file, buttons, labels)).join('');
  table.append(body);

  const fileOf = (row) => disk.files[Number(row.dataset.file)];
  body.addEventListener('click', (event) => {
    const button = event.target.closest('td.save button');
    if (!button) return;
    const file = fileOf(button.closest('tr'));
    if (button.classList.contains('peek')) actions.peek(file);
    else actions.save(file);
  });
  const titled = (row) => {
    if (row.cells[0].title) return;
    const file = fileOf(row);
    row.cells[0].title = file.nameBytes;
    const save = row.querySelector('button.save');
    if (save) save.title = t('saveFile', file.name);
    const peek = row.querySelector('button.peek');
    if (peek) peek.title = t('peekFile', file.name);
  };
  body.addEventListener('mouseover', (event) => {
    const row = event.target.closest('tr');
    if (!row) return;
    titled(row);
    onHover(fileOf(row));
  });
  // The focus outlines a file's sectors as the pointer does.
  body.addEventListener('focusin', (event) => {
    const row = event.target.closest('tr');
    if (!row) return;
    titled(row);
    onHover(fileOf(row));
  });
  body.addEventListener('focusout', (event) => {
    if (!body.contains(event.relatedTarget)) onHover(null);
  });
  body.addEventListener('mouseleave', () => {
    if (!body.contains(document.activeElement)) onHover(null);
  });
  table.tHead.addEventListener('click', (event) => {
    const th = event.target.closest('th[data-sort]');
    if (!th) return;
    const ascending = th.getAttribute('aria-sort') !== 'ascending';
    for (const other of table.tHead.querySelectorAll('th')) other.removeAttribute('aria-sort');
    th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    const key = SORT_KEYS[th.dataset.sort];
    const sorted = [...body.rows].sort((a, b) => {
      const x = key(fileOf(a));
      const y = key(fileOf(b));
      const order = typeof x === 'string' ? x.localeCompare(y, language) : x - y;
      return (ascending ? order : -order) || Number(a.dataset.file) - Number(b.dataset.file);
    });
    body.append(...sorted);
  });
  return table;
}
