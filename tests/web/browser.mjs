// Headless Chromium (Debian's) with puppeteer-core, and the page's client
// area read back pixel by pixel.
import puppeteer from 'puppeteer-core';

export const kBackground = 0xf0f0f0;
export const kRed = 0x0000ff;
export const kGreen = 0x008000;

export async function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    // As root Chromium needs --no-sandbox; this machine's network is closed,
    // so Chromium is kept from reaching out by itself.
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-default-apps'],
  });
}

// The canvas as { width, height, At(x, y) } with colours as TColor values
// (red in the low byte), read with getImageData: exact, no colour management.
export async function ClientArea(page) {
  const { width, height, data } = await page.evaluate(() => {
    const canvas = document.querySelector('.client > canvas');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let binary = '';
    for (let i = 0; i < image.data.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, image.data.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, data: btoa(binary) };
  });
  const bytes = Buffer.from(data, 'base64');
  return {
    width, height,
    At(x, y) {
      const i = (y * width + x) * 4;
      return bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
    },
  };
}
