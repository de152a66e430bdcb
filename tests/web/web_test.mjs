// The demo's page in headless Chromium or Firefox ESR, or in WebKitGTK,
// checked as the desktop window is: pixel-exact frames, clicks, keys and
// touch, growth, screens of any density and zoom, phones, errors and what
// the page says when its program cannot start, a quiet load, landmarks and
// names (axe-core), the server. Node's own test runner runs the cases one
// after another.
//
//   [PARABOLA_BROWSER=firefox|webkit] node web_test.mjs SITE VARIANTS PARABOLA_FRAMES
//
// SITE is the demo's site, VARIANTS the folder of the test variants' sites,
// PARABOLA_FRAMES the frame tool, whose listing gives the expected frames.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { request as httpRequest } from 'node:http';
import { after, before, test } from 'node:test';
import { serve } from '../../tools/web-serve/serve.mjs';
import { ClientArea, kBackground, kBrowser, kGreen, kRed, launch, Narrow, Screen } from './browser.mjs';

const [site, variants, framesTool] = process.argv.slice(2);
if (!framesTool) {
  console.error('usage: web_test.mjs SITE VARIANTS PARABOLA_FRAMES');
  process.exit(2);
}

// The button's rectangle at the designed scale, right and bottom exclusive.
const kButton = { left: 8, top: 352, right: 83, bottom: 377 };
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The frame of (angle, phase) as the frame tool lists it.
const frames = new Map();
function Frame(angle, phase) {
  const key = `${angle} ${phase}`;
  if (!frames.has(key)) {
    const listing = execFileSync(framesTool, [String(angle), String(phase)], { encoding: 'utf8' });
    frames.set(key, listing.trim().split('\n').map((line) => line.split(' ').map(Number)));
  }
  return frames.get(key);
}

// Pixels where the client area differs from the background with the frame of
// `state` (or nothing) drawn over it, writes under the button dropped.
function Differences(area, state, button = kButton, kept = null) {
  const expected = new Uint32Array(area.width * area.height).fill(kBackground);
  const inside = (x, y, r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  if (state) {
    for (const [x, y, color] of Frame(state[0], state[1])) {
      if (x < 0 || y < 0 || x >= area.width || y >= area.height || inside(x, y, button)) continue;
      if (kept && !inside(x, y, kept)) continue;
      expected[y * area.width + x] = color;
    }
  }
  let differences = 0;
  for (let y = 0; y < area.height; ++y)
    for (let x = 0; x < area.width; ++x) differences += area.At(x, y) !== expected[y * area.width + x];
  return differences;
}

// The k whose frame (k, 5k) the client area shows exactly, if any.
function ShownTick(area, upTo = 200) {
  for (let k = 1; k <= upTo; ++k) {
    const plausible = Frame(k, 5 * k).every(([x, y]) =>
      x < 0 || y < 0 || x >= area.width || y >= area.height ||
      (x >= kButton.left && x < kButton.right && y >= kButton.top && y < kButton.bottom) ||
      area.At(x, y) === kRed || area.At(x, y) === kGreen);
    if (plausible && Differences(area, [k, 5 * k]) === 0) return k;
  }
  return null;
}

// What axe-core finds on the page as it is: "rule (impact): elements".
const axeSource = readFileSync(new URL('./node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
async function AxeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

// Every node of the page's accessibility tree (Chromium's), in tree order.
async function AccessibleNodes(page) {
  const nodes = [];
  const walk = (node) => { nodes.push(node); (node.children ?? []).forEach(walk); };
  walk(await page.accessibility.snapshot());
  return nodes;
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

let browser;
const servers = [];
before(async () => { browser = await launch(); });
// Whatever failed before, the browser and the servers end, so that the run
// ends (a browser gone in the middle of a case refuses to close its pages).
after(async () => {
  try {
    for (const page of await browser.pages()) await page.close();
  } finally {
    try {
      await browser.close();
    } finally {
      for (const server of servers) server.close();
    }
  }
});
async function Open(folder, { deviceScaleFactor = 1, touch = false, watch = null, on = browser, size = null } = {}) {
  const { server, url } = await serve(folder, 0);
  servers.push(server);
  const page = await on.newPage();
  if (on === browser) await page.setViewport({ width: 1000, height: 900, deviceScaleFactor, hasTouch: touch });
  if (size) await Narrow(page, ...size);
  if (watch) watch(page, url);
  await page.goto(url);
  await page.waitForSelector('.form', { visible: true, timeout: 10000 }).catch(() => {});
  return page;
}
const still = `${variants}/stillparabola`;

// The pixels where the client area differs from the frame of `state` (writes
// under `button` dropped) once it shows the frame, or after 10 s: input
// reaches a busy page a while after it was given.
async function DrawnDifferences(page, state = [0, 0], button = kButton) {
  const end = Date.now() + 10000;
  for (;;) {
    const differences = Differences(await ClientArea(page), state, button);
    if (differences === 0 || Date.now() > end) return differences;
    await pause(50);
  }
}

// Waits until the canvas's store is `width` x `height` (input reaches a busy
// page a while after it was given), for 10 s at most.
function StoreBecomes(page, width, height) {
  return page.waitForFunction((w, h) => document.querySelector('canvas').width === w &&
                                        document.querySelector('canvas').height === h, { timeout: 10000 }, width, height)
    .catch(() => {});
}

const cases = [
  ['before the first tick the page shows the background and the button only', async () => {
    const page = await Open(still);
    const area = await ClientArea(page);
    expect(area.width === 442 && area.height === 384, `client area ${area.width} x ${area.height}`);
    expect(Differences(area, null) === 0, 'the client area is not the bare background');
    const bounds = await page.evaluate(() => {
      const b = document.querySelector('.button').getBoundingClientRect();
      const c = document.querySelector('canvas').getBoundingClientRect();
      return [b.left - c.left, b.top - c.top, b.width, b.height, document.querySelector('.button').textContent,
              document.activeElement?.className, document.title, document.querySelector('.caption').textContent];
    });
    expect(JSON.stringify(bounds) === JSON.stringify([8, 352, 75, 25, 'рисовать', 'button', 'Parabola', 'Form1']),
           `button, focus, title and caption: ${JSON.stringify(bounds)}`);
  }],
  ['each tick shows the background, the button and the next frame (k, 5k)', async () => {
    // The frames to look for, listed before the page opens: listing them
    // while it runs made a look slow on a busy machine.
    for (let k = 1; k <= 200; ++k) Frame(k, 5 * k);
    const page = await Open(site);
    let last = 0, seen = 0;
    for (let look = 0; look < 12; ++look) {
      await pause(150);
      let k = ShownTick(await ClientArea(page));
      expect(k !== null, 'the page shows no frame of the animation');
      // Tick k + 180 shows what tick k does (the cross half a turn on, the
      // bend's phase 900 degrees): a look tells the tick up to 180.
      while (k < last - 90) k += 180;
      expect(k >= last, `the animation went back from ${last} to ${k}`);
      seen += k > last;
      last = k;
    }
    expect(seen >= 5, `only ${seen} frames seen`);
  }],
  ...[
    ['a mouse click', (p) => p.click('.button'), true],
    ['Space', (p) => p.keyboard.press(' '), true],
    ['Enter', (p) => p.keyboard.press('Enter'), true],
    ['Shift+Space', async (p) => { await p.keyboard.down('Shift'); await p.keyboard.press(' '); await p.keyboard.up('Shift'); }, true],
    ['Shift+Enter', async (p) => { await p.keyboard.down('Shift'); await p.keyboard.press('Enter'); await p.keyboard.up('Shift'); }, false],
    ['Ctrl+Enter', async (p) => { await p.keyboard.down('Control'); await p.keyboard.press('Enter'); await p.keyboard.up('Control'); }, false],
    ['Alt+Enter', async (p) => { await p.keyboard.down('Alt'); await p.keyboard.press('Enter'); await p.keyboard.up('Alt'); }, false],
    ['Escape', (p) => p.keyboard.press('Escape'), false],
    // Tab takes the focus on, off the page's only control, as on any page.
    ['Tab, then Space', async (p) => { await p.keyboard.press('Tab'); await p.keyboard.press(' '); }, false],
    ['the arrows, then Enter', async (p) => {
      for (const key of ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp']) await p.keyboard.press(key);
      await p.keyboard.press('Enter');
    }, true],
    ['a middle click', (p) => p.click('.button', { button: 'middle' }), false],
    ['a click beside the button', (p) => p.mouse.click(300, 300), false],
  ].map(([input, give, draws]) => [`${input} ${draws ? 'draws the frame' : 'draws nothing'}`, async () => {
    const page = await Open(still);
    await give(page);
    if (draws) {
      expect(await DrawnDifferences(page) === 0, 'the frame is not drawn');
    } else {
      await pause(200);
      expect(Differences(await ClientArea(page), null) === 0, 'something was drawn');
    }
  }]),
  ['clicking while the animation runs draws the same frame again without moving on', async () => {
    const page = await Open(site);
    for (let n = 0; n < 5; ++n) await page.click('.button');
    await pause(50);
    let k = null;
    for (let look = 0; look < 5 && k === null; ++look) k = ShownTick(await ClientArea(page));
    expect(k !== null, 'no frame (k, 5k) shown after the clicks');
  }],
  ['no tick ever writes under the button', async () => {
    const page = await Open(site);
    // The button as the screen shows it, in device pixels.
    const button = await page.evaluate(() => {
      const r = document.querySelector('.button').getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom].map((v) => Math.round(v * devicePixelRatio));
    });
    const look = async () => {
      const shown = await Screen(browser, page);
      const pixels = [];
      for (let y = button[1]; y < button[3]; ++y) for (let x = button[0]; x < button[2]; ++x) pixels.push(shown.At(x, y));
      // With the states that change a button's look, to say why if it did.
      const states = await page.evaluate(() => {
        const b = document.querySelector('.button');
        return `focus ${document.hasFocus()}, hover ${b.matches(':hover')}, focus-visible ${b.matches(':focus-visible')}`;
      });
      return { pixels, states };
    };
    // The button as first shown once two looks agree: a look may come
    // while the browser is still painting the page.
    let first = await look();
    for (let tries = 0; tries < 50; ++tries) {
      await pause(100);
      const again = await look();
      if (again.pixels.every((pixel, i) => pixel === first.pixels[i])) break;
      first = again;
    }
    for (let n = 0; n < 20; ++n) {
      await pause(100);
      const area = await ClientArea(page);
      for (let y = kButton.top; y < kButton.bottom; ++y)
        for (let x = kButton.left; x < kButton.right; ++x)
          expect(area.At(x, y) === kBackground, `a write landed under the button at ${x}, ${y}`);
    }
    const last = await look();
    const changed = first.pixels.reduce((n, pixel, i) => n + (pixel !== last.pixels[i]), 0);
    expect(changed === 0, `the button looks different: ${changed} of its ${first.pixels.length} pixels ` +
           `(first ${first.states}; last ${last.states})`);
  }],
  ['growing keeps the figure and erases only the new strips; the next draw shows more', async () => {
    const page = await Open(still);
    await page.click('.button');
    expect(await DrawnDifferences(page) === 0, 'the button did not draw the frame');
    // The user drags the client area's resize handle.
    const corner = await page.evaluate(() => {
      const r = document.querySelector('.client').getBoundingClientRect();
      return [r.right - 3, r.bottom - 3];
    });
    // What the grip is told, to say why if the drag ends short.
    await page.evaluate(() => {
      window.gripHeard = [];
      for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'lostpointercapture'])
        document.querySelector('.grip').addEventListener(type, (e) => gripHeard.push(`${e.type} ${e.clientX},${e.clientY}`));
    });
    await page.mouse.move(corner[0], corner[1]);
    await page.mouse.down();
    await page.mouse.move(corner[0] + 129, corner[1] + 68, { steps: 10 });
    await page.mouse.move(corner[0] + 258, corner[1] + 136, { steps: 10 });
    await page.mouse.up();
    // A busy page may take the input a while after it was given.
    await page.waitForFunction(() => document.querySelector('canvas').width > 600 &&
                                     document.querySelector('canvas').height > 500, { timeout: 10000 }).catch(() => {});
    const grown = await ClientArea(page);
    expect(grown.width > 600 && grown.height > 500, `the client area is ${grown.width} x ${grown.height}; ` +
           `the grip heard last: ${await page.evaluate(() => gripHeard.slice(-3).join('; '))}`);
    expect(await page.evaluate(() => document.activeElement.className) === 'button', 'the grip took the focus');
    expect(Differences(grown, [0, 0], kButton, { left: 0, top: 0, right: 442, bottom: 384 }) === 0,
           'the grown client area did not keep the figure with background around it');
    await page.click('.button');
    expect(await DrawnDifferences(page) === 0, 'the next draw is not the whole frame');
  }],
  ['at devicePixelRatio 2 the layout is scaled and the figure is not', async () => {
    const page = await Open(still, { deviceScaleFactor: 2 });
    const area = await ClientArea(page);
    expect(area.width === 884 && area.height === 768, `client area ${area.width} x ${area.height}`);
    const bounds = await page.evaluate(() => {
      const b = document.querySelector('.button').getBoundingClientRect();
      const c = document.querySelector('canvas').getBoundingClientRect();
      return [b.left - c.left, b.top - c.top, b.width, b.height].map((v) => v * devicePixelRatio);
    });
    expect(JSON.stringify(bounds) === JSON.stringify([16, 704, 150, 50]), `button at ${bounds}`);
    await page.click('.button');
    const scaledButton = { left: 16, top: 704, right: 166, bottom: 754 };
    expect(await DrawnDifferences(page, [0, 0], scaledButton) === 0, 'the figure is not at device pixels');
  }],
  ['a layout the loader refuses shows "Application Error" and nothing runs', async () => {
    const page = await Open(`${variants}/badproperty`);
    await page.waitForSelector('dialog[open]', { timeout: 10000 }).catch(() => {});
    await pause(500);  // time for anything else to show up, which it must not
    const shown = await page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) =>
      [d.querySelector('.caption').textContent, d.querySelector('p').textContent]));
    expect(shown.length === 1 && shown[0][0] === 'Application Error', `dialogs: ${JSON.stringify(shown)}`);
    expect(/^Exception EReadError in module Parabola at [0-9A-F]{16}\.\nError reading Button1\.TabOrdr \(TFORM1 line 22\): property does not exist$/.test(shown[0][1]),
           `text: ${shown[0][1]}`);
    expect(await page.$('.form') === null, 'a form is left on the page');
  }],
  ['an error in a handler gets a box captioned with the title, and the timer goes on', async () => {
    const page = await Open(`${variants}/failing-handler`);
    await page.waitForFunction(() => document.querySelectorAll('dialog[open]').length >= 3, { timeout: 10000 })
      .catch(() => {});
    const boxes = await page.evaluate(() => [...document.querySelectorAll('dialog[open]')].map((d) =>
      d.querySelector('.caption').textContent + ': ' + d.querySelector('p').textContent));
    expect(boxes.length >= 3 && boxes.every((b) => b === 'failing-handler: the handler failed'), JSON.stringify(boxes));
  }],
  ['the page loads with no console error or warning and asks no other host', async () => {
    const problems = [];
    const page = await Open(site, { watch: (p, url) => {
      p.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warn') problems.push(`${m.type()}: ${m.text()}`); });
      p.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
      p.on('requestfailed', (r) => problems.push(`failed: ${r.url()}`));
      p.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith('data:')) problems.push(`asked: ${r.url()}`); });
    } });
    await pause(1000);
    expect(problems.length === 0, problems.join('; '));
    expect(await page.evaluate(() => document.querySelectorAll('dialog').length) === 0, 'an error box is open');
  }],
];

// A raw request to the server: { status, headers, body }.
function Ask(url, path, { method = 'GET', headers = {} } = {}) {
  return new Promise((resolved, rejected) => {
    const { hostname, port } = new URL(url);
    const request = httpRequest({ hostname, port, path, method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolved({ status: response.statusCode, headers: response.headers,
                                          body: Buffer.concat(chunks) }));
    });
    request.on('error', rejected);
    request.end();
  });
}

cases.push(
  ['the server refuses what is not a plain request for a file, and goes on', async () => {
    const { server, url } = await serve(site, 0);
    servers.push(server);
    for (const [path, status] of [['/%ZZ', 400], ['/%', 400], ['/%E0%A4%A', 400], ['/%00', 400],
                                  ['/../../etc/passwd', 403], ['/.hidden', 403], ['/nothing.js', 404]]) {
      const answer = await Ask(url, path);
      expect(answer.status === status, `${path}: ${answer.status}, not ${status}`);
    }
    for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS', 'TRACE', 'PATCH']) {
      const answer = await Ask(url, '/', { method });
      expect(answer.status === 405 && answer.headers.allow === 'GET, HEAD', `${method}: ${answer.status}`);
    }
    const page = await Ask(url, '/');
    expect(page.status === 200 && page.body.toString().includes('parabola.js'), 'the server did not go on');
    expect(page.headers['x-content-type-options'] === 'nosniff', 'no nosniff');
    const policy = page.headers['content-security-policy'] ?? '';
    expect(policy.includes("default-src 'none'") && policy.includes("frame-ancestors 'none'"), `policy: ${policy}`);
  }],
  ['the server redirects a folder to its slash, sends ranges, validators and the precompressed forms', async () => {
    const { server, url } = await serve(variants, 0);
    servers.push(server);
    const folder = await Ask(url, '/stillparabola');
    expect(folder.status === 301 && folder.headers.location === '/stillparabola/', `folder: ${folder.status}`);
    const wasm = `${variants}/stillparabola/parabola.wasm`;
    for (const [accept, encoding, file] of [['br, gzip', 'br', `${wasm}.br`], ['gzip', 'gzip', `${wasm}.gz`],
                                            ['gzip;q=0, identity', undefined, wasm], ['', undefined, wasm]]) {
      const answer = await Ask(url, '/stillparabola/parabola.wasm', { headers: { 'Accept-Encoding': accept } });
      expect(answer.status === 200 && answer.headers['content-encoding'] === encoding, `${accept}: ${encoding}`);
      expect(answer.headers['content-type'] === 'application/wasm', `${accept}: ${answer.headers['content-type']}`);
      expect(Buffer.compare(answer.body, readFileSync(file)) === 0, `${accept}: not the bytes of ${file}`);
    }
    // Coding names in any case; a precompressed file asked for by its own
    // name is that file, not the encoded original; the icon is precompressed.
    for (const [path, accept, encoding, type, file] of [
      ['/stillparabola/parabola.wasm', 'BR', 'br', 'application/wasm', `${wasm}.br`],
      ['/stillparabola/parabola.wasm', 'GZip;Q=1', 'gzip', 'application/wasm', `${wasm}.gz`],
      ['/stillparabola/parabola.wasm.br', 'identity', undefined, 'application/x-brotli', `${wasm}.br`],
      ['/stillparabola/parabola.wasm.gz', 'br, gzip', undefined, 'application/gzip', `${wasm}.gz`],
      ['/stillparabola/parabola.ico', 'gzip, br', 'br', 'image/x-icon', `${variants}/stillparabola/parabola.ico.br`],
    ]) {
      const answer = await Ask(url, path, { headers: { 'Accept-Encoding': accept } });
      const said = `${path} (${accept}): ${answer.status} ${answer.headers['content-encoding']} ${answer.headers['content-type']}`;
      expect(answer.status === 200 && answer.headers['content-encoding'] === encoding &&
             answer.headers['content-type'] === type, said);
      expect(Buffer.compare(answer.body, readFileSync(file)) === 0, `${said}: not the bytes of ${file}`);
    }
    // A page in a subfolder has the policy its own index.html states, which
    // allows exactly its own inline styles.
    const page = await Ask(url, '/stillparabola/');
    const policy = page.headers['content-security-policy'] ?? '';
    const html = page.body.toString();
    const stated = /http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(html)?.[1];
    expect(stated && policy === `${stated}; frame-ancestors 'none'`, `policy of a page in a subfolder: ${policy}`);
    for (const [, style] of html.matchAll(/<style>([\s\S]*?)<\/style>/g)) {
      const hash = `'sha256-${createHash('sha256').update(style).digest('base64')}'`;
      expect(policy.includes(hash), `the policy does not allow the style ${hash}`);
    }
    const first = await Ask(url, '/stillparabola/parabola.js');
    expect(first.headers.etag && first.headers['last-modified'] && first.headers['cache-control'] === 'no-cache',
           'no validators');
    const again = await Ask(url, '/stillparabola/parabola.js', { headers: { 'If-None-Match': first.headers.etag } });
    expect(again.status === 304, `revalidated: ${again.status}`);
    const part = await Ask(url, '/stillparabola/parabola.js', { headers: { Range: 'bytes=0-9' } });
    expect(part.status === 206 && part.body.length === 10, `range: ${part.status}, ${part.body.length} bytes`);
    let refused = false;
    await serve(`${variants}/no-such-folder`, 0).catch(() => { refused = true; });
    expect(refused, 'a missing folder was served');
  }],
  ['Tab and Shift+Tab take the focus off the button', async () => {
    for (const keys of [['Tab'], ['Shift', 'Tab']]) {
      const page = await Open(still);
      const focused = () => page.evaluate(() => document.activeElement?.className ?? '');
      expect(await focused() === 'button', 'the button has no focus at first');
      for (const key of keys) await page.keyboard.down(key);
      for (const key of keys.reverse()) await page.keyboard.up(key);
      expect(await focused() !== 'button', `${keys.join('+')} left the focus on the button`);
    }
  }],
  ['from the keyboard, the grip after the button grows and shrinks the client area by steps, keeping the figure', async () => {
    const page = await Open(still);
    await page.keyboard.press(' ');
    expect(await DrawnDifferences(page) === 0, 'Space did not draw the frame');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => [document.activeElement.className, document.activeElement.tagName,
                                               document.activeElement.getAttribute('aria-label')]);
    expect(focused[0] === 'grip' && focused[1] === 'BUTTON' && focused[2], `Tab went to ${JSON.stringify(focused)}`);
    const scrolled = () => page.evaluate(() => [scrollX, scrollY]);
    const shift = async (key) => { await page.keyboard.down('Shift'); await page.keyboard.press(key); await page.keyboard.up('Shift'); };
    // Each step, and where it leaves the client area (width, height).
    for (const [give, width, height] of [
      [() => page.keyboard.press('ArrowRight'), 452, 384],
      [() => page.keyboard.press('ArrowDown'), 452, 394],
      [() => shift('ArrowRight'), 552, 394],
      [() => shift('ArrowDown'), 552, 494],
      [() => page.keyboard.press('ArrowLeft'), 542, 494],
      [() => shift('ArrowUp'), 542, 394],
      [() => page.keyboard.press('ArrowUp'), 542, 384],
    ]) {
      await give();
      await StoreBecomes(page, width, height);
      const area = await ClientArea(page);
      expect(area.width === width && area.height === height, `client area ${area.width} x ${area.height}, not ${width} x ${height}`);
      expect(Differences(area, [0, 0], kButton, { left: 0, top: 0, right: 442, bottom: 384 }) === 0,
             `at ${width} x ${height} the figure was not kept with the form colour around it`);
    }
    expect(JSON.stringify(await scrolled()) === '[0,0]', `the arrows scrolled the page to ${await scrolled()}`);
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    await page.keyboard.press('Enter');
    expect(await DrawnDifferences(page) === 0, 'Shift+Tab, Enter: the button did not draw the whole frame');
  }],
  ['the grip pressed, then a click where the corner goes, resizes with single clicks; Escape or a second press cancels', async () => {
    const page = await Open(still);
    const client = await page.evaluate(() => {
      const r = document.querySelector('.client').getBoundingClientRect();
      return [r.left, r.top];
    });
    const grip = async () => {
      const [x, y] = await page.evaluate(() => {
        const r = document.querySelector('.grip').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
      });
      await page.mouse.click(x, y);
    };
    const size = () => page.evaluate(() => [document.querySelector('canvas').width, document.querySelector('canvas').height]);
    const pressed = () => page.evaluate(() => document.querySelector('.grip').getAttribute('aria-pressed'));
    // Pressed, then a click on the button: the corner goes there, the button
    // is not clicked.
    await grip();
    expect(await pressed() === 'true', 'the pressed grip does not say so');
    await page.mouse.click(client[0] + 40, client[1] + 360);
    await StoreBecomes(page, 40, 360);
    expect(JSON.stringify(await size()) === '[40,360]', `after the click the client area is ${await size()}`);
    expect(Differences(await ClientArea(page), null, { left: 8, top: 352, right: 40, bottom: 360 }) === 0,
           'the click that placed the corner also clicked the button');
    // Pressed, then a click far out: larger.
    await grip();
    await page.mouse.click(client[0] + 600, client[1] + 500);
    await StoreBecomes(page, 600, 500);
    expect(JSON.stringify(await size()) === '[600,500]', `after the second click the client area is ${await size()}`);
    // Cancelled by Escape, or by pressing the grip again: a click then is a click.
    for (const cancel of [() => page.keyboard.press('Escape'), grip]) {
      await grip();
      await cancel();
      expect(await pressed() === 'false', 'the grip stays pressed');
      await page.mouse.click(client[0] + 300, client[1] + 300);
      await pause(150);
      expect(JSON.stringify(await size()) === '[600,500]', `a click after cancelling resized to ${await size()}`);
    }
  }],
  // axe-core's rules (WCAG 2.2 A and AA and best practice), on the running
  // page, with the loader's error box, with a handler's error boxes, and
  // with the grip pressed.
  ...[['the running page', site, null], ['an error box', `${variants}/badproperty`, null],
      ['error boxes of a handler', `${variants}/failing-handler`, null],
      ['the grip pressed', still, (p) => p.click('.grip')]].map(([what, folder, act]) => [
    `axe-core finds nothing on ${what}`, async () => {
      const page = await Open(folder);
      await pause(500);
      if (act) await act(page);
      const violations = await AxeViolations(page);
      expect(violations.length === 0, violations.join('; '));
    }]),
  ['a click in the client area leaves the keyboard on the button, and Space then draws', async () => {
    const page = await Open(still);
    const canvas = await page.evaluate(() => {
      const r = document.querySelector('canvas').getBoundingClientRect();
      return [r.left, r.top];
    });
    await page.mouse.click(canvas[0] + 300, canvas[1] + 100);
    expect(await page.evaluate(() => document.activeElement?.className) === 'button', 'the focus left the button');
    await page.keyboard.press(' ');
    expect(await DrawnDifferences(page) === 0, 'Space did not draw the frame');
  }],
  ['a screen reader meets a heading, a named picture and the button', async () => {
    const page = await Open(still);
    const nodes = await AccessibleNodes(page);
    const find = (role, name) => nodes.find((n) => n.role === role && (name === undefined || n.name === name));
    const title = find('heading')?.name ?? '';
    expect(find('heading')?.level === 1 && title.startsWith('Parabola: '), `the page's first heading is "${title}"`);
    expect(find('heading', 'Form1')?.level === 2, 'no heading "Form1" of level 2');
    const description = await page.evaluate(() => document.querySelector('meta[name="description"]').content);
    expect(find('image', description) ?? find('img', description), `no picture named "${description}"`);
    expect(find('button', 'рисовать'), 'no button "рисовать"');
    expect(await page.evaluate(() => document.querySelector('.button').closest('[lang]').lang) === 'ru',
           'the button is not in Russian');
  }],
  ['a screen reader meets an error box named by its caption, with its text and no stop mark', async () => {
    const page = await Open(`${variants}/badproperty`);
    await page.waitForSelector('dialog[open]', { timeout: 10000 });
    const nodes = await AccessibleNodes(page);
    const box = nodes.find((n) => n.role === 'alertdialog' || n.role === 'dialog');
    expect(box?.role === 'alertdialog' && box.name === 'Application Error', `the box: ${JSON.stringify(box && [box.role, box.name])}`);
    expect(/^Exception EReadError/.test(box.description ?? ''), `the box is described as "${box.description}"`);
    const said = nodes.map((n) => n.name ?? '').join('\n');
    expect(!said.includes('\u2716'), 'the stop mark is read out');
  }],
  // Chromium and WebKit load no program from a file; Firefox runs it there.
  ['opened as a file, the page runs or says that it must be served, and how', async () => {
    const page = await browser.newPage();
    const uncaught = [];
    page.on?.('pageerror', (e) => uncaught.push(e.message));  // not heard over WebDriver classic
    await page.goto(`file://${still}/index.html`);
    // It says so at once (not after the general word's few seconds), or runs.
    await page.waitForFunction(() => document.querySelector('.notice.now') !== null ||
                                      document.querySelector('.form')?.style.visibility === 'visible',
                               { timeout: 2500 }).catch(() => {});
    expect(uncaught.length === 0, `uncaught: ${uncaught.join('; ')}`);
    const [notice, runs] = await page.evaluate(() => {
      const p = document.querySelector('.notice');
      const form = document.querySelector('.form');
      return [p ? [getComputedStyle(p).opacity, p.textContent] : null, form !== null && form.style.visibility === 'visible'];
    });
    const says = notice !== null && notice[0] === '1' && notice[1].includes('bash scripts/demo.sh --web');
    expect(says !== runs, `notice ${JSON.stringify(notice)}, form shown: ${runs}`);
    expect(runs === (kBrowser === 'firefox'), `the program ${runs ? 'runs' : 'does not run'} from a file`);
    const served = await Open(still);
    expect(await served.$('.notice') === null, 'the notice stays on a served page');
  }],
  ['served without its WebAssembly, the page says the program could not be loaded, and nothing is uncaught', async () => {
    const copy = mkdtempSync(join(tmpdir(), 'parabola-site-'));
    try {
      cpSync(still, copy, { recursive: true });
      for (const file of ['parabola.wasm', 'parabola.wasm.br', 'parabola.wasm.gz']) rmSync(join(copy, file), { force: true });
      const uncaught = [];
      // (WebDriver classic hears no page errors: there the notice is checked.)
      const page = await Open(copy, { watch: (p) => p.on?.('pageerror', (e) => uncaught.push(e.message)) });
      await page.waitForFunction(() => document.querySelector('.notice')?.textContent.includes('parabola.wasm'),
                                 { timeout: 10000 }).catch(() => {});
      const [text, opacity] = await page.evaluate(() => {
        const p = document.querySelector('.notice');
        return p ? [p.textContent, getComputedStyle(p).opacity] : [null, null];
      });
      expect(text !== null && text.includes('could not load its program, parabola.wasm, from the server (HTTP 404)') &&
             !text.includes('file'), `notice: ${JSON.stringify(text)}`);
      expect(opacity === '1', `the notice is not shown (opacity ${opacity})`);
      expect(uncaught.length === 0, `uncaught: ${uncaught.join('; ')}`);
    } finally {
      rmSync(copy, { recursive: true, force: true });
    }
  }],
  ['served with JavaScript off, the page says it needs JavaScript, and nothing about files or servers', async () => {
    const { server, url } = await serve(still, 0);
    servers.push(server);
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.goto(url);
    const [needs, notice] = await page.evaluate(() => {
      const shown = (selector) => {
        const e = document.querySelector(selector);
        return e !== null && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;
      };
      return [shown('.needs') && document.querySelector('.needs').textContent, shown('.notice')];
    });
    expect(typeof needs === 'string' && needs.includes('needs JavaScript'), `the page does not say it needs JavaScript: ${needs}`);
    expect(!notice, 'the notice about loading the program shows too');
  }],
);

// The layout's client area on a screen of each ratio: the form's font made
// for 96 x ratio pixels per inch, the layout scaled by the height of its "0".
const kScaledClientAreas = [[1.25, 578, 502], [1.5, 680, 591], [2, 884, 768]];

// The rectangle of `selector` in the canvas's device pixels, right and bottom
// exclusive, grown by `margin` for the edges the browser smooths.
async function DeviceRect(page, selector, margin = 0) {
  const [left, top, right, bottom] = await page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    const c = document.querySelector('canvas').getBoundingClientRect();
    return [r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top].map((v) => v * devicePixelRatio);
  }, selector);
  return { left: Math.round(left) - margin, top: Math.round(top) - margin,
           right: Math.round(right) + margin, bottom: Math.round(bottom) + margin };
}

// Opens the still page in a browser on a screen of `ratio` (in a viewport of
// `size` where given), draws the frame, and checks it with
// `check(screen, page)`.
async function OnScreen({ ratio, size = null }, check) {
  const screen = await launch({ ratio });
  try {
    const page = await Open(still, { on: screen, size: size && [...size, ratio] });
    await page.click('.button');
    await DrawnDifferences(page, [0, 0], await DeviceRect(page, '.button'));  // checked by `check`
    await check(screen, page);
  } finally {
    await screen.close();
  }
}

// The client area `area` holds the frame at device pixels, the canvas sits on
// whole device pixels, and the screen shows each of its pixels unchanged but
// where the button and the grip lie.
async function ShowsEachPixel(screen, page, area) {
  expect(Differences(area, [0, 0], await DeviceRect(page, '.button')) === 0, 'the figure is not at device pixels');
  const origin = await page.evaluate(() => {
    const r = document.querySelector('canvas').getBoundingClientRect();
    return [r.left * devicePixelRatio, r.top * devicePixelRatio];
  });
  expect(origin.every((v) => Math.abs(v - Math.round(v)) < 0.01), `the canvas starts at ${origin}`);
  const [x0, y0] = origin.map(Math.round);
  const covered = [await DeviceRect(page, '.button', 1), await DeviceRect(page, '.grip', 1)];
  // The browser may show the canvas a frame late (WebKitGTK 2.54 at ratio 2
  // once did): the screen is read again until it shows the canvas, for 5 s.
  const deadline = Date.now() + 5000;
  let changed;
  for (;;) {
    const shown = await Screen(screen, page);
    changed = 0;
    for (let y = 0; y < area.height; ++y) {
      for (let x = 0; x < area.width; ++x) {
        if (covered.some((r) => x >= r.left && x < r.right && y >= r.top && y < r.bottom)) continue;
        changed += shown.At(x0 + x, y0 + y) !== area.At(x, y);
      }
    }
    if (changed === 0 || Date.now() > deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  expect(changed === 0, `${changed} pixels of the canvas are shown otherwise`);
}

cases.push(
  ...kScaledClientAreas.map(([ratio, width, height]) => [
    `on a screen of ratio ${ratio} the client area is ${width} x ${height} device pixels, each shown as it is`,
    () => OnScreen({ ratio }, async (screen, page) => {
      const area = await ClientArea(page);
      expect(area.width === width && area.height === height, `client area ${area.width} x ${area.height}`);
      await ShowsEachPixel(screen, page, area);
    })]),
  // A phone: the form is held to the screen's width (the layout's
  // client area at these ratios is wider), so nothing scrolls sideways and
  // the grip is on the screen; the client area is as tall as designed, its
  // pixels still the screen's own.
  ...[[1.75, 412, 823, 748, 650], [3, 360, 800, 1326, 1152]].map(([ratio, wide, high, width, height]) => [
    `on a phone ${wide} x ${high} at ratio ${ratio} nothing scrolls sideways, the grip is on the screen, and each pixel is shown as it is`,
    () => OnScreen({ ratio, size: [wide, high] }, async (screen, page) => {
      const fit = await page.evaluate(() => {
        const grip = document.querySelector('.grip').getBoundingClientRect();
        return { scroll: document.documentElement.scrollWidth, wide: document.documentElement.clientWidth,
                 grip: grip.right <= document.documentElement.clientWidth && grip.left >= 0 };
      });
      expect(fit.scroll <= fit.wide && fit.grip, `page ${fit.scroll} px wide on ${fit.wide}, grip on the screen: ${fit.grip}`);
      const area = await ClientArea(page);
      expect(area.width < width && area.width > width / 2 && area.height === height,
             `client area ${area.width} x ${area.height}, not narrower than the designed ${width} x ${height}`);
      await ShowsEachPixel(screen, page, area);
    })]),
  ['when the ratio changes from 1 to 2 the canvas follows the device pixels and the layout stays', async () => {
    const page = await Open(still);
    await page.click('.button');
    expect(await DrawnDifferences(page) === 0, 'the button did not draw the frame');
    await page.evaluate(() => { window.loadedOnce = true; });
    // Zoom to 200 %: the same window, half as many CSS pixels, each of two
    // device pixels.
    await page.setViewport({ width: 500, height: 450, deviceScaleFactor: 2 });
    await StoreBecomes(page, 884, 768);
    expect(await page.evaluate(() => window.loadedOnce === true && devicePixelRatio === 2), 'the page was not zoomed');
    const grown = await ClientArea(page);
    expect(grown.width === 884 && grown.height === 768, `client area ${grown.width} x ${grown.height}`);
    expect(Differences(grown, [0, 0], kButton, { left: 0, top: 0, right: 442, bottom: 384 }) === 0,
           'the client area did not keep the figure with the form colour around it');
    const button = await DeviceRect(page, '.button');
    expect(JSON.stringify(button) === JSON.stringify(kButton), `the button moved to ${JSON.stringify(button)}`);
    await page.keyboard.press(' ');
    expect(await DrawnDifferences(page) === 0, 'the next draw is not the whole frame at device pixels');
  }],
  ['a finger drags the size grip, and a tap on the button clicks it once', async () => {
    const page = await Open(still, { touch: true });
    await page.evaluate(() => {
      window.clicks = 0;
      document.querySelector('.button').addEventListener('click', () => { window.clicks += 1; });
    });
    await page.tap('.button');
    expect(await DrawnDifferences(page) === 0, 'the tap did not draw the frame');
    expect(await page.evaluate(() => window.clicks) === 1, 'the tap did not click the button once');
    const [x, y] = await page.evaluate(() => {
      const r = document.querySelector('.grip').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    });
    await page.touchscreen.touchStart(x, y);
    for (let step = 1; step <= 10; ++step) await page.touchscreen.touchMove(x + 6 * step, y + 4 * step);
    await page.touchscreen.touchEnd();
    await StoreBecomes(page, 502, 424);
    const grown = await ClientArea(page);
    expect(grown.width === 502 && grown.height === 424, `client area ${grown.width} x ${grown.height}`);
    expect(Differences(grown, [0, 0], kButton, { left: 0, top: 0, right: 442, bottom: 384 }) === 0,
           'the grown client area did not keep the figure with the form colour around it');
  }],
);

// What an engine's driver cannot do, by the cases' names. In Firefox,
// puppeteer reads no accessibility tree (it has no DevTools protocol there),
// synthesizes no touch (Firefox refuses it headless; the grip's pointer
// events are the mouse's there) and cannot turn a page's JavaScript off (a
// DevTools call). WebDriver classic, WebKit's, cannot either, hears nothing
// of the console, and sets no density of its own: WebKitGTK's density is
// GTK's whole scale (ratio 2 is tested on such a screen), and its zoom
// leaves devicePixelRatio at 1.
const kMissing = {
  chromium: [],
  firefox: [[/^a screen reader/, 'no accessibility tree'], [/^a finger/, 'no touch'],
            [/JavaScript off/, 'no switch for JavaScript']],
  webkit: [[/^a screen reader/, 'no accessibility tree'], [/^a finger/, 'no touch'],
           [/JavaScript off/, 'no switch for JavaScript'], [/no console error/, 'no console'],
           [/^at devicePixelRatio 2/, 'no density but the screen\'s (see "on a screen of ratio 2")'],
           [/ratio (1\.25|1\.5|1\.75)/, 'GTK scales by whole numbers only'],
           [/ratio changes from 1 to 2/, 'no zoom that changes devicePixelRatio'],
           [/^a middle click/, "WebDriver's middle button: its release comes as the primary button's click"],
           [/^on a phone 360/, "no window narrower than MiniBrowser's 447 CSS pixels"]],
};
for (const [name, run] of cases) {
  const missing = kMissing[kBrowser].find(([pattern]) => pattern.test(name));
  test(name, missing ? { skip: `${missing[1]} in ${kBrowser}` } : {}, run);
}
