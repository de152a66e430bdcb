// Debian's headless Chromium or Firefox ESR, driven by puppeteer-core (over
// the DevTools protocol or WebDriver BiDi), or WebKitGTK over WebDriver
// classic (webkit.mjs), and the page's client area read back pixel by pixel.
//
// PARABOLA_BROWSER names the browser: chromium (the default), firefox or
// webkit.
import puppeteer from 'puppeteer-core';
import { launchWebKit } from './webkit.mjs';

export const kBackground = 0xf0f0f0;
export const kRed = 0x0000ff;
export const kGreen = 0x008000;

export const kBrowser = process.env.PARABOLA_BROWSER ?? 'chromium';
if (!['chromium', 'firefox', 'webkit'].includes(kBrowser)) throw new Error(`no browser "${kBrowser}"`);

// The browser, on a screen of `ratio` device pixels per CSS pixel where one
// is given (a real screen density, not the page's emulated one, so that the
// browser places boxes on device pixels as on such a screen); pages then keep
// the window's viewport.
export async function launch({ ratio = null } = {}) {
  if (kBrowser === 'webkit') return launchWebKit({ ratio: ratio ?? 1 });
  const window = ratio ? { defaultViewport: null } : {};
  if (kBrowser === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.FIREFOX ?? '/usr/bin/firefox-esr',
      headless: true,
      ...window,
      args: ratio ? ['--width=1000', '--height=900'] : [],
      // Touch events, which desktop Firefox leaves off without a touch screen.
      extraPrefsFirefox: { 'dom.w3c_touch_events.enabled': 1,
                           ...(ratio ? { 'layout.css.devPixelsPerPx': String(ratio) } : {}) },
    });
  }
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    ...window,
    // As root Chromium needs --no-sandbox; this machine's network is closed,
    // so Chromium is kept from reaching out by itself.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-default-apps',
           ...(ratio ? [`--force-device-scale-factor=${ratio}`, '--window-size=1000,900'] : [])],
  });
}

// Narrows a page of a browser on a screen of `ratio` to a viewport of
// `width` x `height` CSS pixels, as on a phone (windows are not made
// narrower than 500 pixels), the screen's density kept.
export async function Narrow(page, width, height, ratio) {
  if (kBrowser === 'webkit') {
    await page.setViewport({ width, height });  // the window itself, which GTK lets be that narrow
  } else if (kBrowser === 'chromium') {
    // A scale factor of 0 leaves the screen's own.
    const session = await page.createCDPSession();
    await session.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 0, mobile: false });
  } else {
    await page.setViewport({ width, height, deviceScaleFactor: ratio });
  }
}

// Colours as TColor values (red in the low byte) from RGBA bytes.
function Pixels(width, height, bytes) {
  return {
    width, height,
    At(x, y) {
      const i = (y * width + x) * 4;
      return bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
    },
  };
}

// Gives the page a way to carry an ImageData's bytes out as base64.
function InstallImageBytes() {
  window.testImageBytes = (image) => {
    let binary = '';
    for (let i = 0; i < image.data.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, image.data.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
}

// The canvas as { width, height, At(x, y) }, read with getImageData: the
// store the page shows, exact, no colour management.
export async function ClientArea(page) {
  await page.evaluate(InstallImageBytes);
  const { width, height, data } = await page.evaluate(() => {
    const canvas = document.querySelector('.client > canvas');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, data: window.testImageBytes(image) };
  });
  return Pixels(width, height, Buffer.from(data, 'base64'));
}

// What the browser shows of the page, in device pixels, decoded in a blank
// page of the same browser.
export async function Screen(browser, page) {
  const png = await page.screenshot({ encoding: 'base64' });
  const decoder = await browser.newPage();
  await decoder.evaluate(InstallImageBytes);
  const { width, height, data } = await decoder.evaluate(async (source) => {
    const image = new Image();
    image.src = `data:image/png;base64,${source}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    [canvas.width, canvas.height] = [image.width, image.height];
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: image.width, height: image.height,
             data: window.testImageBytes(context.getImageData(0, 0, image.width, image.height)) };
  }, png);
  await decoder.close();
  return Pixels(width, height, Buffer.from(data, 'base64'));
}
