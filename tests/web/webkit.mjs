// WebKitGTK (Debian's webkit2gtk-driver and its MiniBrowser) driven over
// WebDriver classic, behind the few calls of puppeteer's Browser and Page
// that the browser tests make. Each browser is a MiniBrowser on a virtual X
// server of its own, GDK_SCALE device pixels per CSS pixel (GTK takes whole
// numbers only); each page is one of its windows.
//
// What WebDriver classic cannot do is missing here and says so when asked:
// events of the console and of the network, touch, the accessibility tree,
// turning JavaScript off, and a density other than the browser's.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';

const kMiniBrowsers = ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                       '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
                       '/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser'];

// WebDriver's names of the keys the tests press.
const kKeys = { Enter: '\uE007', Escape: '\uE00C', Tab: '\uE004', Shift: '\uE008', Control: '\uE009',
                Alt: '\uE00A', ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015' };
const kButtons = { left: 0, middle: 1, right: 2 };

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function FreePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A virtual X server on a display it picks itself; resolves to [process, display].
function StartX() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '3400x3000x24', '-nolisten', 'tcp', '-noreset'],
                    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let said = '';
    x.once('error', reject);
    x.once('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it was ready`)));
    x.stdio[3].on('data', (chunk) => {
      said += chunk;
      if (said.includes('\n')) resolve([x, `:${said.trim()}`]);
    });
  });
}

function Stop(child) {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// One WebDriver session; every call names the window it is for.
class Session {
  constructor(base) {
    this.base = base;
    this.current = null;
  }

  // No call takes two minutes (scripts end within WebDriver's 30 s): a
  // driver that stops answering fails the call rather than hanging the run.
  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body), signal: AbortSignal.timeout(120000),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
    return answer.value;
  }

  call(method, path, body) { return this.request(method, `/session/${this.id}${path}`, body); }

  async on(handle) {
    if (this.current !== handle) {
      await this.call('POST', '/window', { handle });
      this.current = handle;
    }
  }
}

class Keyboard {
  constructor(page) { this.page = page; }
  keys(actions) { return this.page.perform([{ type: 'key', id: 'keyboard', actions }]); }
  down(key) { return this.keys([{ type: 'keyDown', value: kKeys[key] ?? key }]); }
  up(key) { return this.keys([{ type: 'keyUp', value: kKeys[key] ?? key }]); }
  press(key) {
    const value = kKeys[key] ?? key;
    return this.keys([{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  }
}

class Mouse {
  constructor(page) {
    this.page = page;
    this.at = [0, 0];
  }

  pointer(actions) {
    return this.page.perform([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
  }

  // Steps as puppeteer takes them: evenly from where the mouse is; each
  // takes a frame's time, as a hand's would (WebKit merges moves that come
  // within one frame, and moves still pending when the button is released
  // were lost on a busy machine).
  move(x, y, { steps = 1 } = {}) {
    const [fromX, fromY] = this.at;
    const actions = [];
    for (let step = 1; step <= steps; ++step) {
      actions.push({ type: 'pointerMove', origin: 'viewport', duration: 16,
                     x: Math.round(fromX + ((x - fromX) * step) / steps),
                     y: Math.round(fromY + ((y - fromY) * step) / steps) });
    }
    this.at = [x, y];
    return this.pointer(actions);
  }

  down({ button = 'left' } = {}) { return this.pointer([{ type: 'pointerDown', button: kButtons[button] }]); }
  up({ button = 'left' } = {}) { return this.pointer([{ type: 'pointerUp', button: kButtons[button] }]); }

  async click(x, y, { button = 'left' } = {}) {
    this.at = [x, y];
    await this.pointer([{ type: 'pointerMove', origin: 'viewport', duration: 0, x: Math.round(x), y: Math.round(y) },
                        { type: 'pointerDown', button: kButtons[button] },
                        { type: 'pointerUp', button: kButtons[button] }]);
  }
}

class Page {
  constructor(browser, handle) {
    this.browser = browser;
    this.session = browser.session;
    this.handle = handle;
    this.keyboard = new Keyboard(this);
    this.mouse = new Mouse(this);
  }

  async call(method, path, body) {
    await this.session.on(this.handle);
    return this.session.call(method, path, body);
  }

  perform(actions) { return this.call('POST', '/actions', { actions }); }

  // A function runs with its arguments and may answer with a promise; a
  // string runs as a script's body.
  async evaluate(code, ...args) {
    if (typeof code === 'string') return this.call('POST', '/execute/sync', { script: code, args: [] });
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (${code}).apply(null, args)).then(
        (value) => done({ value: value === undefined ? null : value }),
        (error) => done({ error: String(error && error.stack || error) }));`;
    const answer = await this.call('POST', '/execute/async', { script, args });
    if (answer.error) throw new Error(`in the page: ${answer.error}`);
    return answer.value;
  }

  async goto(url) { await this.call('POST', '/url', { url }); }

  async waitForFunction(code, { timeout = 30000 } = {}, ...args) {
    const end = Date.now() + timeout;
    for (;;) {
      if (await this.evaluate(code, ...args)) return;
      if (Date.now() > end) throw new Error('waitForFunction: timed out');
      await pause(50);
    }
  }

  waitForSelector(selector, { visible = false, timeout = 30000 } = {}) {
    return this.waitForFunction((s, v) => {
      const e = document.querySelector(s);
      return e !== null && (!v || (getComputedStyle(e).visibility !== 'hidden' && e.getClientRects().length > 0));
    }, { timeout }, selector, visible);
  }

  async $(selector) { return (await this.evaluate((s) => document.querySelector(s) !== null, selector)) ? {} : null; }

  async click(selector, { button = 'left' } = {}) {
    const [x, y] = await this.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }, selector);
    await this.mouse.click(x, y, { button });
  }

  // The viewport made `width` x `height` CSS pixels by sizing the window;
  // the density stays the browser's.
  async setViewport({ width, height, deviceScaleFactor = this.browser.ratio, hasTouch = false }) {
    if (deviceScaleFactor !== this.browser.ratio) throw new Error('WebDriver sets no density of its own');
    if (hasTouch) throw new Error('WebDriver classic has no touch screen');
    for (let attempt = 0; attempt < 5; ++attempt) {
      const [innerWidth, innerHeight] = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
      if (innerWidth === width && innerHeight === height) return;
      const rect = await this.call('GET', '/window/rect');
      await this.call('POST', '/window/rect', { width: rect.width + width - innerWidth,
                                                height: rect.height + height - innerHeight });
    }
    throw new Error(`the viewport cannot be made ${width} x ${height}`);
  }

  // The viewport as a PNG of device pixels, base64; WebDriver takes no clip.
  async screenshot({ encoding = 'binary', clip = null } = {}) {
    if (clip) throw new Error('WebDriver takes no clip');
    const png = await this.call('GET', '/screenshot');
    return encoding === 'base64' ? png : Buffer.from(png, 'base64');
  }

  // Back to the first window after: WebDriver opens no window from a closed
  // one.
  async close() {
    await this.call('DELETE', '/window');
    this.browser.open.delete(this);
    await this.session.call('POST', '/window', { handle: this.browser.first });
    this.session.current = this.browser.first;
  }
}

class Browser {
  constructor(session, ratio, children) {
    this.session = session;
    this.ratio = ratio;
    this.children = children;
    this.open = new Set();
  }

  async newPage() {
    const { handle } = await this.session.call('POST', '/window/new', { type: 'window' });
    const page = new Page(this, handle);
    this.open.add(page);
    await page.setViewport({ width: 1000, height: 900 });
    return page;
  }

  async pages() { return [...this.open]; }

  async close() {
    try {
      await this.session.call('DELETE', '');
    } finally {
      this.children.forEach(Stop);
    }
  }
}

// A MiniBrowser on a screen of `ratio` (a whole number) device pixels per
// CSS pixel; its first window stays empty (WebDriver's session needs one).
export async function launchWebKit({ ratio = 1 } = {}) {
  if (!Number.isInteger(ratio)) throw new Error(`GTK takes whole densities only, not ${ratio}`);
  const binary = process.env.WEBKIT_MINIBROWSER ?? kMiniBrowsers.find(existsSync);
  if (!binary) throw new Error('no MiniBrowser: install webkit2gtk-driver');
  const [x, display] = await StartX();
  const port = await FreePort();
  // The driver's and the browser's complaints go to the test's log.
  const driver = spawn(process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11', GDK_SCALE: String(ratio),
                            GDK_DPI_SCALE: '1', WAYLAND_DISPLAY: '' },
  });
  const children = [driver, x];
  try {
    const session = new Session(`http://127.0.0.1:${port}`);
    for (let ready = false; !ready;) {
      if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended (${driver.exitCode})`);
      ready = await session.request('GET', '/status').then((s) => s.ready, () => false);
      if (!ready) await pause(50);
    }
    const created = await session.request('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary, args: ['--automation'] } } } });
    session.id = created.sessionId;
    const browser = new Browser(session, ratio, children);
    browser.first = session.current = await session.call('GET', '/window');
    return browser;
  } catch (error) {
    children.forEach(Stop);
    throw error;
  }
}
