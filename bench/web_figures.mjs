// The page's figures in headless Chromium: time from navigation to the first
// frame, CPU per tick, and the sizes of what the browser downloads.
//
//   node bench/web_figures.mjs [SITE]      SITE defaults to build-web/site
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { serve } from '../tools/web-serve/serve.mjs';
import { launch } from '../tests/web/browser.mjs';

const site = process.argv[2] ?? 'build-web/site';
const { server, url } = await serve(site, 0);
const browser = await launch();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Marks when the form is first shown and counts the frames put on the canvas.
const instrument = () => {
  window.parabolaFigures = { shown: null, frames: 0 };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.parabolaFigures.frames += 1;
    return put.apply(this, args);
  };
  new MutationObserver(() => {
    const form = document.querySelector('.form');
    if (form && form.style.visibility === 'visible' && window.parabolaFigures.shown === null) {
      window.parabolaFigures.shown = performance.now();
    }
  }).observe(document, { subtree: true, childList: true, attributes: true });
};

const firstFrames = [];
for (let run = 0; run < 5; ++run) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument);
  await page.goto(url);
  await page.waitForFunction(() => window.parabolaFigures.shown !== null, { timeout: 10000 });
  firstFrames.push(await page.evaluate(() => window.parabolaFigures.shown));
  await page.close();
}

const page = await browser.newPage();
await page.evaluateOnNewDocument(instrument);
await page.goto(url);
await page.waitForFunction(() => window.parabolaFigures.shown !== null);
const session = await page.createCDPSession();
await session.send('Performance.enable');
const taskSeconds = async () =>
  (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
const frames = () => page.evaluate(() => window.parabolaFigures.frames);
const [cpu0, frames0] = [await taskSeconds(), await frames()];
await new Promise((resolve) => setTimeout(resolve, 10000));
const [cpu1, frames1] = [await taskSeconds(), await frames()];
await browser.close();
server.close();

const size = (name) => {
  const bytes = readFileSync(`${site}/${name}`);
  return { plain: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
};
const js = size('parabola.js'), wasm = size('parabola.wasm');
const kb = (n) => (n / 1024).toFixed(1);
console.log(`navigation to first frame (median of 5): ${median(firstFrames).toFixed(0)} ms`);
console.log(`CPU per tick (main thread, over 10 s): ${((cpu1 - cpu0) * 1000 / (frames1 - frames0)).toFixed(2)} ms (${frames1 - frames0} ticks)`);
console.log(`parabola.js: ${kb(js.plain)} KB, ${kb(js.gzipped)} KB gzipped`);
console.log(`parabola.wasm: ${kb(wasm.plain)} KB, ${kb(wasm.gzipped)} KB gzipped`);
console.log(`script + wasm gzipped: ${kb(js.gzipped + wasm.gzipped)} KB`);
