// The page: images opened or dropped, each shown disk by disk with its map
// and its files; files saved one by one or all in one .zip.
import {zipSync} from 'fflate';

import {Image, TOOLS, ready} from './engine.js';
import {language, t} from './i18n.js';
import {COLOURS, fileColour, renderMap} from './map.js';
import {analyse, extractedTree} from './model.js';
import {warmUp} from './warmup.js';

const $ = (selector) => document.querySelector(selector);
const opened = [];
const numbers = new Intl.NumberFormat(language);
// Maps out of view are drawn in slices of about this long, so that the page
// answers in between.
const MAP_SLICE_MS = 30;

// Most names need no escape: the test costs less than a replace that finds
// nothing.
const NEEDS_ESCAPE = /[&<>"']/;
function escapeHtml(text) {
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

function showAlert(text) {
  const box = document.createElement('div');
  box.className = 'alert';
  const words = document.createElement('span');
  words.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = '×';
  close.title = t('close');
  close.setAttribute('aria-label', t('close'));
  close.addEventListener('click', () => box.remove());
  box.append(words, close);
  $('#alerts').append(box);
}

function choice() {
  const tsOptions = [];
  if ($('#sector-mode').checked) tsOptions.push('-s');
  if ($('#keep-pcm').checked) tsOptions.push('-h');
  return {tool: $('#tool').value, tsOptions};
}

function saveBytes(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function treeOf(entry) {
  if (!entry.tree) entry.tree = extractedTree(entry.image, entry.analysis, entry.tsOptions);
  return entry.tree;
}

// The zip's entries as fflate takes them: folders as objects, so that every
// folder is in the archive, also an empty one.
function addTree(root, tree) {
  for (const [path, bytes] of tree) {
    const parts = path.split('/');
    const isFolder = path.endsWith('/');
    if (isFolder) parts.pop();
    let folder = root;
    const last = isFolder ? parts.length : parts.length - 1;
    for (let i = 0; i < last; ++i) {
      if (!folder[parts[i]]) folder[parts[i]] = {};
      folder = folder[parts[i]];
    }
    if (!isFolder) folder[parts[parts.length - 1]] = bytes;
  }
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

function downloadZip(entries) {
  const root = {};
  if (entries.length === 1) {
    addTree(root, treeOf(entries[0]));
  } else {
    const used = new Set();
    for (const entry of entries) {
      let name = baseName(entry.name);
      for (let n = 2; used.has(name); ++n) name = `${baseName(entry.name)} (${n})`;
      used.add(name);
      root[name] = {};
      addTree(root[name], treeOf(entry));
    }
  }
  const zip = zipSync(root, {level: 6});
  const name = entries.length === 1 ? baseName(entries[0].name) + '.zip' : 'd88-files.zip';
  saveBytes(name, zip, 'application/zip');
}

const UNNAMABLE = new Set(['', '.', '..']);

function damageOf(file, tool) {
  if (file.path === null) {
    // Not written: a name no file can have, no byte to write (d88ts writes
    // no empty file), or no byte read.
    if (UNNAMABLE.has(file.name)) return {text: t('unnamable'), bad: true};
    if (file.size === 0) return {text: t('emptyFile'), bad: false};
    return {text: t('nothingRead'), bad: true};
  }
  if (tool === 'cpm' && file.unreadBlocks.length) return {text: t('unreadBlocks', file.unreadBlocks), bad: true};
  if (file.damaged) return {text: t('damaged'), bad: true};
  return {text: t('intact'), bad: false};
}

function placeText(file, tool) {
  if (tool === 'ts') {
    const place = t('placeTs', file.track, file.sector);
    return file.pcmHeaderCut ? `${place} · ${t('pcmCut')}` : place;
  }
  return t('placeCpm', file.user, file.blocks);
}

const SORT_KEYS = {
  name: (f) => f.name,
  size: (f) => f.size,
  place: (f) => (f.track !== undefined ? f.track * 256 + f.sector : f.user * 65536 + (f.blocks[0] || 0)),
  // An empty file not written is no damage.
  damage: (f) => (f.path === null ? (damageOf(f).bad ? 2 : 0) : f.damaged ? 1 : 0),
};

// The head of every file table, made once and cloned.
let tableHead = null;
function headOfTable() {
  if (!tableHead) {
    const columns = [['name', ''], ['size', 'num'], ['place', ''], ['damage', '']];
    const table = document.createElement('table');
    table.innerHTML = '<thead><tr>' + columns.map(([key, cls]) =>
      `<th scope="col" class="${cls}" data-sort="${key}"><button type="button">${escapeHtml(t(key))}</button></th>`)
        .join('') + `<th scope="col"><span class="visually-hidden">${escapeHtml(t('save'))}</span></th></tr></thead>`;
    tableHead = table.tHead;
  }
  return tableHead.cloneNode(true);
}

// A row as little as the page needs to show it: the cells' looks come from
// their column, the swatch from the row's class; the titles (the name's
// bytes, "Save NAME") are set when the pointer or the focus comes to the row.
function rowHtml(disk, file, save) {
  const damage = damageOf(file, disk.tool);
  const name = escapeHtml(file.name);
  return `<tr class="c${file.number}" data-file="${file.number}" data-disk="${disk.index}" ` +
    `data-name="${name}" data-size="${file.size}"><td>${name}</td><td>${numbers.format(file.size)}</td>` +
    `<td>${escapeHtml(placeText(file, disk.tool))}</td>` +
    `${damage.bad ? '<td class="damage bad">' : '<td>'}${escapeHtml(damage.text)}</td>` +
    `<td class="save">${file.path === null ? '' : save}</td></tr>`;
}

function makeTable(entry, disk, onHover) {
  const table = document.createElement('table');
  table.className = 'files';
  table.append(headOfTable());
  ensurePalette(disk.files.length);
  const save = `<button type="button">${escapeHtml(t('save'))}</button>`;
  const body = document.createElement('tbody');
  body.innerHTML = disk.files.map((file) => rowHtml(disk, file, save)).join('');
  table.append(body);

  const fileOf = (row) => disk.files[Number(row.dataset.file)];
  body.addEventListener('click', (event) => {
    const button = event.target.closest('td.save button');
    if (!button) return;
    const file = fileOf(button.closest('tr'));
    const bytes = treeOf(entry).get(file.path);
    if (bytes) saveBytes(file.name, bytes);
  });
  const titled = (row) => {
    if (row.cells[0].title) return;
    const file = fileOf(row);
    row.cells[0].title = file.nameBytes;
    const button = row.cells[4].firstChild;
    if (button) button.title = t('saveFile', file.name);
  };
  body.addEventListener('mouseover', (event) => {
    const row = event.target.closest('tr');
    if (!row) return;
    titled(row);
    onHover(fileOf(row));
  });
  body.addEventListener('focusin', (event) => titled(event.target.closest('tr')));
  body.addEventListener('mouseleave', () => onHover(null));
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

function legend() {
  const box = document.createElement('div');
  box.className = 'legend';
  const items = [['files', null, 'legendFile'], ['', COLOURS.directory, 'legendDirectory'],
    ['', COLOURS.free, 'legendFree'], ['', COLOURS.missing, 'legendMissing'],
    ['', COLOURS.short, 'legendShort'], ['', COLOURS.absent, 'legendAbsent']];
  box.innerHTML = items.map(([cls, colour, key]) =>
    `<span class="${cls}"><i${colour ? ` style="background:${colour}"` : ''}></i>${escapeHtml(t(key))}</span>`).join('');
  return box;
}

function renderDisk(entry, disk) {
  const article = document.createElement('article');
  article.className = 'disk';
  article.dataset.disk = String(disk.index);
  const header = document.createElement('header');
  const heading = document.createElement('h3');
  heading.textContent = t('diskHeading', disk.index, disk.name);
  const badge = document.createElement('span');
  badge.className = 'badge' + (disk.tool ? '' : ' none');
  badge.dataset.tool = disk.tool ? TOOLS[disk.tool].name : 'none';
  if (disk.tool) badge.textContent = t('readBy', TOOLS[disk.tool].name);
  else if (entry.analysis.choice === 'auto') badge.textContent = t('noFileSystem');
  else badge.textContent = t('notReadBy', TOOLS[entry.analysis.choice].name);
  header.append(heading, badge);
  if (disk.tool) {
    const meta = document.createElement('span');
    meta.className = 'meta';
    meta.textContent = (disk.folder ? t('folder', disk.folder) + ' · ' : '') + t('files', disk.files.length);
    header.append(meta);
  }
  article.append(header);

  let map = null;
  let table = null;
  let drawMap = null;
  if (disk.tool) {
    // The map's place now, its picture when drawMap is called: the rows need
    // nothing of it.
    map = document.createElement('div');
    map.className = 'map';
    map.dataset.diskMap = String(disk.index);
    article.append(map);
    drawMap = () => {
      renderMap(map, disk, entry.image.map(disk.index), (file) => {
        if (!table) return;
        for (const row of table.tBodies[0].rows) row.classList.toggle('lit', file !== null && Number(row.dataset.file) === file.number);
      });
      map.insertBefore(legend(), map.querySelector('.pointed'));
    };
    if (disk.files.length) {
      table = makeTable(entry, disk, (file) => map.showFile && map.showFile(file));
      article.append(table);
    } else {
      const none = document.createElement('p');
      none.className = 'note';
      none.textContent = t('noFiles');
      article.append(none);
    }
  } else {
    map = document.createElement('div');
    map.className = 'map nomap';
    map.dataset.diskMap = String(disk.index);
    map.textContent = t('mapNone');
    article.append(map);
  }
  return {article, drawMap};
}

function renderImage(entry) {
  const section = document.createElement('section');
  section.className = 'image';
  section.dataset.image = String(entry.id);
  const header = document.createElement('header');
  const heading = document.createElement('h2');
  heading.textContent = entry.name;
  const meta = document.createElement('span');
  meta.className = 'meta';
  const tools = [...new Set(entry.analysis.disks.map((d) => d.tool).filter(Boolean))].map((k) => TOOLS[k].name);
  meta.textContent = [t('bytes', entry.size), ...tools].join(' · ');
  const actions = document.createElement('span');
  actions.className = 'actions';
  const save = document.createElement('button');
  save.type = 'button';
  save.className = 'button download-image';
  save.textContent = t('downloadImage');
  save.disabled = tools.length === 0;
  save.addEventListener('click', () => downloadZip([entry]));
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'button close-image';
  close.textContent = t('close');
  close.addEventListener('click', () => {
    opened.splice(opened.indexOf(entry), 1);
    entry.image.close();
    section.remove();
    updatePage();
  });
  actions.append(save, close);
  header.append(heading, meta, actions);
  section.append(header);
  if (entry.analysis.messages.length) {
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    const byTool = new Map();
    for (const m of entry.analysis.messages) byTool.set(m.tool, [...(byTool.get(m.tool) || []), m.line]);
    summary.textContent = [...byTool.keys()].map((tool) => t('messages', tool)).join(' · ') +
      ` (${entry.analysis.messages.length})`;
    const pre = document.createElement('pre');
    pre.textContent = [...byTool.values()].flat().join('\n');
    details.append(summary, pre);
    section.append(details);
  }
  if (entry.section) entry.section.replaceWith(section);
  entry.section = section;
  // Every disk and its rows at once, in one fragment; the maps after, those
  // in view first, the others a few at a time. A newer rendering of the same
  // image stops an older one.
  const generation = (entry.generation || 0) + 1;
  entry.generation = generation;
  const fragment = document.createDocumentFragment();
  const pending = new Map();
  for (const disk of entry.analysis.disks) {
    const {article, drawMap} = renderDisk(entry, disk);
    fragment.append(article);
    if (drawMap) pending.set(article, drawMap);
  }
  section.append(fragment);
  const draw = (article) => {
    const drawMap = pending.get(article);
    if (!drawMap) return;
    pending.delete(article);
    drawMap();
  };
  const seen = new IntersectionObserver((changes) => {
    if (entry.generation !== generation) return seen.disconnect();
    for (const change of changes) {
      if (change.isIntersecting) draw(change.target);
    }
  }, {rootMargin: '200px'});
  for (const article of pending.keys()) seen.observe(article);
  entry.rendered = new Promise((resolve) => {
    const more = () => {
      if (entry.generation !== generation || pending.size === 0 || !section.isConnected) {
        seen.disconnect();
        return resolve();
      }
      const started = performance.now();
      for (const article of pending.keys()) {
        draw(article);
        if (performance.now() - started > MAP_SLICE_MS) break;
      }
      setTimeout(more, 0);
    };
    // After the rows have been laid out and the maps in view drawn.
    requestAnimationFrame(() => setTimeout(more, 0));
  });
  return section;
}

function updatePage() {
  $('#download-all').disabled = !opened.some((e) => e.analysis.disks.some((d) => d.tool));
  const empty = $('#images .empty');
  if (empty) empty.hidden = opened.length > 0;
}

function analyseEntry(entry) {
  const {tool, tsOptions} = choice();
  entry.tsOptions = tsOptions;
  entry.tree = null;
  entry.analysis = analyse(entry.image, tool, tsOptions);
}

async function openFiles(files) {
  const started = performance.now();
  document.body.classList.add('busy');
  let listed = 0;
  // Where the time goes, for the benchmark: reading the files, handing them
  // to the tools, the tools' listings, showing them.
  const phases = {read: 0, copy: 0, list: 0, show: 0};
  let mark = performance.now();
  const phase = (name) => {
    const now = performance.now();
    phases[name] += now - mark;
    mark = now;
  };
  try {
    for (const file of files) {
      let bytes;
      try {
        mark = performance.now();
        bytes = new Uint8Array(await file.arrayBuffer());
        phase('read');
      } catch (e) {
        showAlert(t('errorRead', file.name));
        continue;
      }
      let image;
      try {
        image = await Image.open(bytes);
      } catch (e) {
        showAlert(t('errorStart'));
        return;
      }
      phase('copy');
      const entry = {id: image.id, name: file.name, size: bytes.length, image};
      analyseEntry(entry);
      phase('list');
      if (entry.analysis.error) {
        image.close();
        showAlert(t('errorNoDisk', file.name));
        continue;
      }
      opened.push(entry);
      $('#images').append(renderImage(entry));
      listed += entry.analysis.disks.reduce((n, d) => n + d.files.length, 0);
      phase('show');
    }
  } finally {
    document.body.classList.remove('busy');
    updatePage();
    // Layout done: every row is in the page, those in view laid out (the
    // disks out of view are skipped by their content-visibility); the maps
    // follow.
    void document.body.offsetHeight;
    phase('show');
    window.d88Listed = {milliseconds: performance.now() - started, files: listed, phases};
    document.dispatchEvent(new CustomEvent('d88-listed'));
    await Promise.all(opened.map((e) => e.rendered));
    void document.body.offsetHeight;
    window.d88Rendered = {milliseconds: performance.now() - started, files: listed};
    document.dispatchEvent(new CustomEvent('d88-rendered'));
  }
}

function start() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  document.title = t('title');
  const input = $('#image-input');
  input.addEventListener('change', () => {
    const files = [...input.files];
    input.value = '';
    if (files.length) openFiles(files);
  });
  const redo = async () => {
    for (const entry of opened) {
      analyseEntry(entry);
      renderImage(entry);
    }
    updatePage();
    await Promise.all(opened.map((e) => e.rendered));
    document.dispatchEvent(new CustomEvent('d88-rendered'));
  };
  for (const id of ['#tool', '#sector-mode', '#keep-pcm']) $(id).addEventListener('change', redo);
  $('#download-all').addEventListener('click', () => downloadZip(opened.filter((e) => e.analysis.disks.some((d) => d.tool))));

  let depth = 0;
  document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    if (++depth === 1) document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => {
    if (--depth <= 0) {
      depth = 0;
      document.body.classList.remove('dragging');
    }
  });
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    depth = 0;
    document.body.classList.remove('dragging');
    const files = [...(event.dataTransfer ? event.dataTransfer.files : [])];
    if (files.length) openFiles(files);
  });
  ready().then(warmUp).then(() => {
    document.body.dataset.ready = 'true';
  }, () => showAlert(t('errorStart')));
}

start();
