// Times the page (build/web/) listing an image in headless Chromium: a fresh
// page for every run, loaded and ready, then the image given to its file
// input, up to the listing shown (the page's own d88-listed mark: every
// disk's rows in the page, laid out as far as they are in view) and up to
// every disk's map drawn (d88-rendered). Prints one JSON line per image:
//
//   node bench/page.mjs RUNS IMAGE...
import {launch} from '../web/test/browser.mjs';
import {serve} from '../web/test/server.mjs';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const [runs, ...images] = process.argv.slice(2);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const server = await serve(join(root, 'build/web'));
const chromium = await launch();
try {
  for (const image of images) {
    const listed = [];
    const shown = [];
    const phases = [];
    let files = 0;
    // One run first, not counted: the browser's own start.
    for (let i = 0; i <= Number(runs); ++i) {
      const page = await chromium.browser.newPage();
      await page.setViewport({width: 1200, height: 900});
      // The page keeps its timings only when asked (?bench).
      await page.goto(server.url + '?bench');
      await page.waitForSelector('body[data-ready]');
      const done = page.evaluate(() => new Promise((ok) => document.addEventListener('d88-rendered', ok, {once: true})));
      await (await page.$('#image-input')).uploadFile(image);
      await done;
      const result = await page.evaluate(() => [window.d88Listed, window.d88Rendered]);
      await page.close();
      if (i === 0) continue;
      listed.push(result[0].milliseconds);
      shown.push(result[1].milliseconds);
      phases.push(result[0].phases);
      files = result[0].files;
    }
    const phase = (name) => median(phases.map((p) => p[name]));
    console.log(JSON.stringify({
      image, files, listed: median(listed), rendered: median(shown),
      read: phase('read'), list: phase('list') + phase('copy'), show: phase('show'), runs: listed,
    }));
  }
} finally {
  await chromium.close();
  await server.close();
}
