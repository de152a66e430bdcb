// The page's figures in headless Chromium, side by side with its floor: the
// same page presenting nothing (its canvas never changes), which is what
// the browser costs with the program's ticks alone. The time from
// navigation to the first figure on the canvas; per tick, for both, the
// main thread's CPU time and the whole browser's (every process of it);
// then the sizes of what the browser downloads.
//
//   node bench/web_figures.mjs [SITE]      SITE defaults to build-web/site
import { readdirSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { serve } from '../tools/web-serve/serve.mjs';
import { launch } from '../tests/web/browser.mjs';

const site = process.argv[2] ?? 'build-web/site';
const kSeconds = 10, kRounds = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Counts the presents and marks the first that shows the figure (a red
// pixel); with `presents` false every present is dropped after counting.
const instrument = (presents) => {
  const figures = { firstFigure: null, presents: 0 };
  window.parabolaFigures = figures;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    figures.presents += 1;
    if (figures.firstFigure === null) {
      for (let i = 0; i < image.data.length; i += 4) {
        if (image.data[i] === 255 && image.data[i + 1] === 0 && image.data[i + 2] === 0) {
          figures.firstFigure = performance.now();
          break;
        }
      }
    }
    if (presents) return put.call(this, image, ...rest);
  };
};

// CPU seconds of `pid` and every process below it, from /proc.
function TreeSeconds(pid) {
  const parents = new Map(), seconds = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      seconds.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (p) => { for (; p > 1; p = parents.get(p) ?? 0) if (p === pid) return true; return false; };
  let total = 0;
  for (const [p, s] of seconds) if (inTree(p)) total += s;
  return total;
}

// A browser with the page open, `presents` or not, after its first figures.
async function Open(url, presents) {
  const browser = await launch();
  const firstFigures = [];
  for (let run = 0; run < 5; ++run) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(instrument, true);
    await page.goto(url);
    await page.waitForFunction(() => window.parabolaFigures.firstFigure !== null, { timeout: 10000 });
    firstFigures.push(await page.evaluate(() => window.parabolaFigures.firstFigure));
    await page.close();
  }
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(instrument, presents);
  await page.goto(url);
  await page.waitForFunction(() => window.parabolaFigures.presents > 2);
  const session = await page.createCDPSession();
  await session.send('Performance.enable');
  const pid = browser.process().pid;
  return {
    browser, firstFigure: median(firstFigures), mainThread: [], whole: [], ticks: 0,
    // [main-thread seconds, whole-browser seconds, ticks] now.
    async Read() {
      const metrics = (await session.send('Performance.getMetrics')).metrics;
      return [metrics.find((m) => m.name === 'TaskDuration').value, TreeSeconds(pid),
              await page.evaluate(() => window.parabolaFigures.presents)];
    },
  };
}

// Both pages run at once and are measured over the same windows of time, so
// that what else the machine does weighs on both alike.
const { server, url } = await serve(site, 0);
const page = await Open(url, true);
const floor = await Open(url, false);
await pause(1000);
for (let round = 0; round < kRounds; ++round) {
  const before = [await page.Read(), await floor.Read()];
  await pause(kSeconds * 1000);
  const after = [await page.Read(), await floor.Read()];
  [page, floor].forEach((measured, i) => {
    const n = after[i][2] - before[i][2];
    measured.ticks += n;
    measured.mainThread.push((after[i][0] - before[i][0]) * 1000 / n);
    measured.whole.push((after[i][1] - before[i][1]) * 1000 / n);
  });
}
await page.browser.close();
await floor.browser.close();
server.close();
for (const measured of [page, floor]) {
  measured.mainThread = median(measured.mainThread);
  measured.browser = median(measured.whole);
}

const size = (name) => {
  const bytes = readFileSync(`${site}/${name}`);
  return { plain: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
};
const js = size('parabola.js'), wasm = size('parabola.wasm');
const kb = (n) => (n / 1024).toFixed(1);
const ms = (v) => `${v.toFixed(2)} ms`;
console.log(`| what | page | floor (presents nothing) | page / floor |`);
console.log(`|---|---|---|---|`);
console.log(`| navigation to the first figure (median of 5) | ${page.firstFigure.toFixed(0)} ms | | |`);
console.log(`| main-thread CPU per tick (median of ${kRounds} x ${kSeconds} s) | ${ms(page.mainThread)} | ${ms(floor.mainThread)} | ${(page.mainThread / floor.mainThread).toFixed(2)} |`);
console.log(`| whole-browser CPU per tick (median of ${kRounds} x ${kSeconds} s) | ${ms(page.browser)} | ${ms(floor.browser)} | ${(page.browser / floor.browser).toFixed(2)} |`);
console.log(`| ticks measured | ${page.ticks} | ${floor.ticks} | |`);
console.log(`\nparabola.js: ${kb(js.plain)} KB, ${kb(js.gzipped)} KB gzipped`);
console.log(`parabola.wasm: ${kb(wasm.plain)} KB, ${kb(wasm.gzipped)} KB gzipped`);
console.log(`script + wasm gzipped: ${kb(js.gzipped + wasm.gzipped)} KB`);
