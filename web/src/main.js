// The page: images opened or dropped (also .zip files of sets and folders),
// each shown disk by disk with its map and its files; files saved one by
// one or all in one .zip, under the names the tools write on the host
// chosen.
import {Image, TOOLS, configuration, configure, hostName, ready} from './engine.js';
import {language, t} from './i18n.js';
import {sourcesOfDrop, sourcesOfFiles} from './inputs.js';
import {COLOURS, renderMap} from './map.js';
import {analyse, extractedTree, wordsOf} from './model.js';
import {peek} from './peek.js';
import {escapeHtml, makeTable} from './rows.js';
import {warmUp} from './warmup.js';
import {makeZip} from './zip.js';

/* global D88_VERSION */
const $ = (selector) => document.querySelector(selector);
const opened = [];
// Maps out of view are drawn in slices of about this long, and the disks'
// rows built in slices of about the other, so that the page answers in
// between.
const MAP_SLICE_MS = 30;
const ROWS_SLICE_MS = 40;
// Sets of more disks than this get an overview.
const LIST_FROM_DISKS = 4;
// The benchmark's timings, kept only when the page is opened with ?bench.
const BENCH = new URLSearchParams(location.search).has('bench');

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

// The host whose names the saves use: the browser's, until chosen.
function platformNames() {
  const platform = ((navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '').toLowerCase();
  if (platform.startsWith('win')) return 'windows';
  if (platform.startsWith('mac') || /iphone|ipad/.test(platform)) return 'macos';
  return 'linux';
}

// The CP/M format field: empty for the tools' choice, a name, or a pasted
// diskdef, whose line breaks the field may have made spaces: a line starts
// again at each keyword of a diskdef, and a comment ends there.
const KEYWORDS = 'seclen|tracks|sectrk|blocksize|maxdir|dirblks|skew|skewtab|boottrk|offset|logicalextents|os|end';
export function formatOf(text) {
  const value = text.trim();
  const match = /^diskdef\s+([^\s#]+)/.exec(value);
  if (!match) return {name: value, diskdefs: ''};
  const lines = value.replace(new RegExp(`\\s+(?=(?:${KEYWORDS})(?:\\s|$))`, 'g'), '\n')
      .split('\n').map((line) => line.replace(/#.*/, '').trim()).filter(Boolean);
  if (lines[lines.length - 1] !== 'end') lines.push('end');
  return {name: match[1], diskdefs: lines.join('\n') + '\n'};
}

function choice() {
  const options = {ts: [], cpm: [], fat: []};
  if ($('#sector-mode').checked) options.ts.push('-s');
  if ($('#keep-pcm').checked) options.ts.push('-h');
  if ($('#exact').checked) options.cpm.push('-x');
  return {tool: $('#tool').value, options};
}

function saveBytes(name, data, type = 'application/octet-stream') {
  const url = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], {type}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function treeOf(entry) {
  if (!entry.tree) entry.tree = extractedTree(entry.image, entry.analysis, entry.options);
  return entry.tree;
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

// The progress line: present while work runs.
function progressLine(text, cancel = null) {
  const line = document.createElement('div');
  line.className = 'progress';
  line.dataset.progress = '';
  line.setAttribute('role', 'status');
  const words = document.createElement('span');
  const bar = document.createElement('progress');
  bar.max = 1;
  line.append(words, bar);
  if (cancel) {
    const stop = document.createElement('button');
    stop.type = 'button';
    stop.className = 'button';
    stop.textContent = t('cancel');
    stop.addEventListener('click', cancel);
    line.append(stop);
  }
  $('#progress').append(line);
  const update = (words2, fraction) => {
    words.textContent = words2;
    if (fraction === null) bar.removeAttribute('value');
    else bar.value = fraction;
  };
  update(text, null);
  return {update, done: () => line.remove()};
}

// What the zip holds: every image's tree, in a folder of its own when there
// are several, the folders it was in kept; every name one the host chosen
// can create. The trees are written where the zip is made (see zip.js).
async function zipPlan(entries, stopped) {
  const item = (entry, prefix) => ({
    prefix,
    run: () => ({bytes: entry.image.bytes(), tool: entry.analysis.choice,
      words: wordsOf(entry.analysis.choice, entry.options)}),
    tree: () => treeOf(entry),
  });
  const plan = {configuration: configuration(), items: []};
  if (entries.length === 1) {
    plan.items.push(item(entries[0], ''));
    return plan;
  }
  const used = new Set();
  const folders = new Set();
  for (const entry of entries) {
    // The bar and its button answer between images.
    await new Promise((next) => setTimeout(next, 0));
    if (stopped()) return plan;
    const parts = [];
    for (const folder of entry.folders) parts.push(await hostName(folder));
    const base = await hostName(baseName(entry.file));
    let prefix = [...parts, base].join('/');
    for (let n = 2; used.has(prefix.toLowerCase()); ++n) prefix = [...parts, `${base} (${n})`].join('/');
    used.add(prefix.toLowerCase());
    const segments = prefix.split('/');
    for (let i = 1; i <= segments.length; ++i) {
      const folder = segments.slice(0, i).join('/') + '/';
      if (!folders.has(folder)) {
        folders.add(folder);
        plan.items.push({folder});
      }
    }
    plan.items.push(item(entry, `${prefix}/`));
  }
  return plan;
}

let zipping = null;

async function downloadZip(entries) {
  if (zipping) return;
  let job = null;
  let cancelled = false;
  const line = progressLine(t('zipping'), () => {
    cancelled = true;
    if (job) job.cancel();
  });
  zipping = line;
  try {
    const name = entries.length === 1 ? await hostName(baseName(entries[0].file)) + '.zip' : 'd88-files.zip';
    const plan = await zipPlan(entries, () => cancelled);
    if (cancelled) return;
    job = makeZip(plan, (fraction) => line.update(t('zipping'), fraction));
    const zip = await job.promise;
    if (zip) saveBytes(name, zip);
  } catch (e) {
    showAlert(String(e.message || e));
  } finally {
    line.done();
    zipping = null;
  }
}

function legend(tool) {
  const box = document.createElement('div');
  box.className = 'legend';
  const directory = tool === 'fat' ? 'legendDirectoryFat' : 'legendDirectory';
  const items = [['files', null, 'legendFile'], ['', COLOURS.directory, directory],
    ['', COLOURS.free, 'legendFree'], ['', COLOURS.missing, 'legendMissing'],
    ['', COLOURS.short, 'legendShort'], ['', COLOURS.absent, 'legendAbsent']];
  box.innerHTML = items.map(([cls, colour, key]) =>
    `<span class="${cls}"><i${colour ? ` style="background:${colour}"` : ''}></i>${escapeHtml(t(key))}</span>`).join('');
  return box;
}

function diskdefText(diskdef) {
  const lines = [`diskdef ${diskdef.name}`];
  for (const [key, value] of Object.entries(diskdef)) {
    // name, detected and skewAssumed say where the format came from: no
    // line of a diskdef.
    if (!['name', 'detected', 'skewAssumed'].includes(key)) lines.push(`  ${key} ${value}`);
  }
  return [...lines, 'end'].join('\n');
}

function renderDisk(entry, disk) {
  const article = document.createElement('article');
  article.className = 'disk';
  article.id = `image-${entry.id}-disk-${disk.index}`;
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
  if (disk.diskdef) {
    // The format the disk was read in, as a diskdef to copy.
    const details = document.createElement('details');
    details.className = 'diskdef';
    details.dataset.diskdef = disk.diskdef.name;
    const summary = document.createElement('summary');
    summary.textContent = t('diskdef', disk.diskdef.name, disk.diskdef.detected);
    const pre = document.createElement('pre');
    pre.textContent = diskdefText(disk.diskdef);
    details.append(summary, pre);
    // Only where the skew was not seen on the disk but assumed.
    if (disk.diskdef.skewAssumed) {
      const note = document.createElement('p');
      note.className = 'note';
      note.textContent = t('skewWarning');
      details.append(note);
    }
    article.append(details);
  }
  for (const message of entry.analysis.messages.filter((m) => m.disk === disk.index)) {
    article.append(messageElement(message));
  }

  // The map's place now, its picture when drawMap is called: the rows need
  // nothing of it. A disk no tool reads gets the map of its sectors.
  const map = document.createElement('div');
  map.className = 'map';
  map.dataset.diskMap = String(disk.index);
  article.append(map);
  let table = null;
  const drawMap = () => {
    const sectors = entry.image.map(disk.index);
    if (!disk.tool && sectors.tracks.length === 0) {
      map.classList.add('nomap');
      map.textContent = t('mapNone');
      return;
    }
    if (!disk.tool) {
      const note = document.createElement('p');
      note.className = 'note';
      note.textContent = t('mapOnly');
      map.append(note);
    }
    renderMap(map, disk, sectors, (file) => {
      if (!table) return;
      for (const row of table.tBodies[0].rows) row.classList.toggle('lit', file !== null && Number(row.dataset.file) === file.number);
    });
    map.insertBefore(legend(disk.tool), map.querySelector('.pointed'));
  };
  if (disk.files.length) {
    table = makeTable(disk, (file) => map.showFile && map.showFile(file), {
      save: (file) => {
        const bytes = treeOf(entry).get(file.path);
        if (bytes) saveBytes(file.path.split('/').pop(), bytes);
      },
      peek: (file) => {
        const bytes = treeOf(entry).get(file.path);
        if (bytes) peek(file.name, bytes);
      },
    });
    article.append(table);
  } else if (disk.tool) {
    const none = document.createElement('p');
    none.className = 'note';
    none.textContent = t('noFiles');
    article.append(none);
  }
  return {article, drawMap};
}

function messageElement(message) {
  const line = document.createElement('p');
  line.className = 'message';
  line.dataset.message = '';
  line.dataset.code = message.code;
  line.dataset.disk = message.disk === null ? '' : String(message.disk);
  const word = t('msg')[message.code];
  line.textContent = word ? word(message.values, message.disk) : message.text;
  line.title = `${message.tool}: ${message.text}`;
  return line;
}

// The overview of a set of many disks: each disk's reader, file count and
// damage; a link to each; a filter by name; collapsible.
function diskList(entry, section) {
  const details = document.createElement('details');
  details.className = 'disk-list';
  details.dataset.diskList = '';
  details.open = true;
  const summary = document.createElement('summary');
  summary.textContent = t('diskList', entry.analysis.disks.length);
  const filter = document.createElement('input');
  filter.type = 'search';
  filter.className = 'filter';
  filter.placeholder = t('diskListFilter');
  filter.setAttribute('aria-label', t('diskListFilter'));
  const list = document.createElement('ol');
  list.innerHTML = entry.analysis.disks.map((disk) => {
    const bad = disk.files.filter((f) => f.damaged || (f.path === null && f.size > 0)).length;
    const reader = disk.tool ? TOOLS[disk.tool].name : t('diskListNone');
    return `<li data-disk="${disk.index}"${bad ? ' class="bad"' : ''}><a href="#image-${entry.id}-disk-${disk.index}">` +
      `${escapeHtml(t('diskHeading', disk.index, disk.name))}</a> <span class="meta">${escapeHtml(reader)}` +
      `${disk.tool ? ` · ${escapeHtml(t('diskListLine', disk.files.length, bad))}` : ''}</span></li>`;
  }).join('');
  filter.addEventListener('input', () => {
    const word = filter.value.trim().toLowerCase();
    for (const disk of entry.analysis.disks) {
      const shown = !word || disk.name.toLowerCase().includes(word) || String(disk.index) === word;
      list.querySelector(`li[data-disk="${disk.index}"]`).hidden = !shown;
      section.querySelector(`article.disk[data-disk="${disk.index}"]`).hidden = !shown;
    }
  });
  details.append(summary, filter, list);
  return details;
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
  // Messages of no disk, and all of them, with the tools' own words.
  for (const message of entry.analysis.messages.filter((m) => m.disk === null)) section.append(messageElement(message));
  if (entry.analysis.messages.length) {
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    const byTool = new Map();
    for (const m of entry.analysis.messages) byTool.set(m.tool, [...(byTool.get(m.tool) || []), m.text]);
    summary.textContent = [...byTool.keys()].map((tool) => t('messages', tool)).join(' · ') +
      ` (${entry.analysis.messages.length})`;
    const pre = document.createElement('pre');
    pre.textContent = [...byTool.values()].flat().join('\n');
    details.append(summary, pre);
    section.append(details);
  }
  if (entry.section) entry.section.replaceWith(section);
  entry.section = section;
  if (entry.analysis.disks.length > LIST_FROM_DISKS) section.append(diskList(entry, section));
  // Every disk and its rows, a slice of disks at a time so that the page
  // answers in between; the maps after, those in view first, the others a
  // few at a time. A newer rendering of the same image stops an older one.
  const generation = (entry.generation || 0) + 1;
  entry.generation = generation;
  const pending = new Map();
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
  entry.shown = (async () => {
    let started = performance.now();
    let fragment = document.createDocumentFragment();
    for (const disk of entry.analysis.disks) {
      if (performance.now() - started > ROWS_SLICE_MS) {
        section.append(fragment);
        await new Promise((next) => setTimeout(next, 0));
        if (entry.generation !== generation) return;
        started = performance.now();
        fragment = document.createDocumentFragment();
      }
      const {article, drawMap} = renderDisk(entry, disk);
      fragment.append(article);
      pending.set(article, drawMap);
      seen.observe(article);
    }
    section.append(fragment);
  })();
  entry.rendered = entry.shown.then(() => new Promise((resolve) => {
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
  }));
  return section;
}

function updatePage() {
  $('#download-all').disabled = !opened.some((e) => e.analysis.disks.some((d) => d.tool));
  const empty = $('#images .empty');
  if (empty) empty.hidden = opened.length > 0;
}

async function analyseEntry(entry) {
  const {tool, options} = choice();
  entry.options = options;
  entry.tree = null;
  entry.analysis = await analyse(entry.image, tool, options);
}

// What the options say, given to the tools before a run.
async function configureTools() {
  await configure($('#names').value, formatOf($('#cpm-format').value));
}

let queue = Promise.resolve();

// Opens sources one after another; a later call waits for an earlier.
function openSources(gather) {
  queue = queue.then(() => openNow(gather)).catch(() => {});
  return queue;
}

async function openNow(gather) {
  const started = performance.now();
  document.body.classList.add('busy');
  const line = progressLine(t('working'));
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
    const sources = await gather();
    await configureTools();
    for (let i = 0; i < sources.length; ++i) {
      const source = sources[i];
      line.update(t('loading', i, sources.length, source.name), i / sources.length);
      // The line shows before the work starts.
      await new Promise((next) => setTimeout(next, 0));
      if (source.noImages) {
        showAlert(t('noImagesInside', source.name));
        continue;
      }
      let bytes;
      try {
        mark = performance.now();
        bytes = await source.read();
        phase('read');
      } catch (e) {
        // A dropped folder that a page opened from a file may not read: the
        // way that works there.
        const folderDrop = source.folderError && location.protocol === 'file:';
        showAlert(source.zipError ? t('errorZip', source.name) :
          folderDrop ? t('errorFolderDrop', source.name) : t('errorRead', source.name));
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
      const entry = {id: image.id, name: source.name, file: source.file, folders: source.folders, size: bytes.length, image};
      await analyseEntry(entry);
      phase('list');
      if (entry.analysis.error) {
        image.close();
        showAlert(t('errorNoDisk', source.name));
        continue;
      }
      // The tools' run and the rows in tasks of their own.
      await new Promise((next) => setTimeout(next, 0));
      mark = performance.now();
      opened.push(entry);
      $('#images').append(renderImage(entry));
      await entry.shown;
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
    if (BENCH) window.d88Listed = {milliseconds: performance.now() - started, files: listed, phases};
    document.dispatchEvent(new CustomEvent('d88-listed'));
    await Promise.all(opened.map((e) => e.rendered));
    void document.body.offsetHeight;
    line.done();
    if (BENCH) window.d88Rendered = {milliseconds: performance.now() - started, files: listed};
    document.dispatchEvent(new CustomEvent('d88-rendered'));
  }
}

function start() {
  document.documentElement.lang = language;
  for (const element of document.querySelectorAll('[data-text]')) element.textContent = t(element.dataset.text);
  for (const element of document.querySelectorAll('[data-placeholder]')) element.placeholder = t(element.dataset.placeholder);
  document.title = t('title');
  const version = $('[data-version]');
  version.dataset.version = D88_VERSION;
  version.textContent = t('version', D88_VERSION);
  $('#names').value = platformNames();
  for (const id of ['#image-input', '#folder-input']) {
    const input = $(id);
    input.addEventListener('change', () => {
      const files = [...input.files];
      input.value = '';
      if (files.length) openSources(() => sourcesOfFiles(files));
    });
  }
  const redo = () => {
    queue = queue.then(async () => {
      await configureTools();
      for (const entry of opened) {
        await analyseEntry(entry);
        renderImage(entry);
      }
      updatePage();
      await Promise.all(opened.map((e) => e.rendered));
      document.dispatchEvent(new CustomEvent('d88-rendered'));
    }).catch(() => {});
  };
  for (const id of ['#tool', '#sector-mode', '#keep-pcm', '#exact', '#names', '#cpm-format']) $(id).addEventListener('change', redo);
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
    if (!event.dataTransfer) return;
    // The items are readable only now, during the event.
    const gathered = sourcesOfDrop(event.dataTransfer);
    openSources(() => gathered);
  });
  ready().then(warmUp).then(() => {
    document.body.dataset.ready = 'true';
  }, () => showAlert(t('errorStart')));
}

start();
