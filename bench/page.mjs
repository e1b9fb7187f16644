// Times the page (build/web/) on an image in headless Chromium, each run in
// a fresh page, loaded and ready, the automatic choice of tool:
//
//   read     the browser's own read of the file (File.arrayBuffer), in the
//            same page, before the page gets it: the least any page can do;
//   listed   the file dropped on the page (a drop of the file from disk, as
//            a person's) up to the page's own d88-listed mark: every disk's
//            rows in the page, laid out as far as they are in view;
//   drawn    the same up to every disk's map drawn (d88-rendered);
//   zipped   "Download all as .zip" clicked up to the archive handed to the
//            browser (its progress line gone);
//   pageRead, pageList, pageShow  the parts of listed as the page counts
//            them (?bench): its own read of the file, the tools' run and
//            its listing read, the rows;
//   loadTask, zipTask  the longest task of the page's thread while loading
//            (drop to every map drawn) and while zipping, from a
//            PerformanceObserver of 'longtask' (tasks of 50 ms and more;
//            0 when there was none).
//
// Prints one JSON line per image, each figure the median of the runs, the
// longest tasks also as the worst of any run:
//
//   node bench/page.mjs RUNS IMAGE...
import {mkdir, mkdtemp, rm} from 'node:fs/promises';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

import {launch} from '../web/test/browser.mjs';
import {serve} from '../web/test/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const runs = process.argv[2];
const images = process.argv.slice(3).map((image) => resolve(image));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Before the page's own scripts: every long task of its thread, kept.
function observeLongTasks() {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) window.benchLongTasks.push([task.startTime, task.duration]);
  }).observe({type: 'longtask', buffered: true});
  // The drop's time, before the page's own listener sees it.
  window.addEventListener('drop', () => {
    window.benchDropped = performance.now();
  }, true);
  document.addEventListener('d88-listed', () => {
    window.benchListed = performance.now();
  });
}

async function oneRun(chromium, server, image, downloads) {
  const page = await chromium.browser.newPage();
  try {
    await page.setViewport({width: 1200, height: 900});
    await page.evaluateOnNewDocument(observeLongTasks);
    // The page keeps its timings only when asked (?bench).
    await page.goto(server.url + '?bench');
    await page.waitForSelector('body[data-ready]');

    // The browser's read, from an input of its own that the page does not
    // listen to.
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.type = 'file';
      input.id = 'bench-read';
      input.hidden = true;
      document.body.append(input);
    });
    await (await page.$('#bench-read')).uploadFile(image);
    const read = await page.evaluate(async () => {
      const input = document.querySelector('#bench-read');
      const started = performance.now();
      const bytes = await input.files[0].arrayBuffer();
      const milliseconds = performance.now() - started;
      input.remove();
      return bytes.byteLength ? milliseconds : -1;
    });

    // The drop: the file from disk, as Chromium hands a dropped file over.
    const rendered = page.evaluate(() => new Promise((done) =>
      document.addEventListener('d88-rendered', () => done(performance.now()), {once: true})));
    const session = await page.createCDPSession();
    const data = {items: [], files: [image], dragOperationsMask: 1};
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', {type, x: 300, y: 300, data});
    }
    const drawnAt = await rendered;
    const [dropped, listedAt, files, phases] = await page.evaluate(() =>
      [window.benchDropped, window.benchListed, window.d88Listed.files, window.d88Listed.phases]);

    // Zipping: saved into a folder deleted after.
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    const zipStarted = await page.evaluate(() => {
      const now = performance.now();
      document.querySelector('#download-all').click();
      return now;
    });
    await page.waitForFunction(() => !document.querySelector('[data-progress]'), {timeout: 600000, polling: 50});
    const zippedAt = await page.evaluate(() => performance.now());
    // Long tasks are reported after they end: a frame or two later.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 200)));
    const tasks = await page.evaluate(() => window.benchLongTasks);
    // A task counts where it overlaps: the click's own task starts before
    // the time taken in it.
    const longest = (from, to) => Math.max(0, ...tasks.filter(([start, length]) => start + length > from && start < to)
        .map(([, length]) => length));
    await session.detach();
    return {
      files, read, phases, listed: listedAt - dropped, drawn: drawnAt - dropped, zipped: zippedAt - zipStarted,
      loadTask: longest(dropped, drawnAt), zipTask: longest(zipStarted, zippedAt),
    };
  } finally {
    await page.close();
  }
}

const server = await serve(join(root, 'build/web'));
const chromium = await launch();
const downloads = await mkdtemp(join(tmpdir(), 'd88-bench-page-'));
try {
  for (const image of images) {
    const results = [];
    // One run first, not counted: the browser's own start.
    for (let i = 0; i <= Number(runs); ++i) {
      const result = await oneRun(chromium, server, image, downloads);
      if (i > 0) results.push(result);
      await rm(downloads, {recursive: true, force: true});
      await mkdir(downloads);
    }
    const of = (name) => median(results.map((r) => r[name]));
    const worst = (name) => Math.max(...results.map((r) => r[name]));
    console.log(JSON.stringify({
      image, files: results[0].files, read: of('read'), listed: of('listed'), drawn: of('drawn'), zipped: of('zipped'),
      loadTask: of('loadTask'), loadTaskWorst: worst('loadTask'), zipTask: of('zipTask'), zipTaskWorst: worst('zipTask'),
      // The page's own parts of listed: its read of the file, the tools'
      // run (with handing them the file) and reading its listing, the rows.
      pageRead: median(results.map((r) => r.phases.read)),
      pageList: median(results.map((r) => r.phases.copy + r.phases.list)),
      pageShow: median(results.map((r) => r.phases.show)),
      runs: results.map((r) => Math.round(r.listed)),
    }));
  }
} finally {
  await chromium.close();
  await server.close();
  await rm(downloads, {recursive: true, force: true});
}
