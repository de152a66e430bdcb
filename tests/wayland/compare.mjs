// Compares a screenshot of a Wayland output (grim's PPM) with the frame the
// client area should show there: the form colour, the frame tool's pixels
// of (angle, phase) over it, the button's rectangle left out.
//
//   node compare.mjs SHOT.ppm WIDTH HEIGHT LEFT,TOP,RIGHT,BOTTOM PARABOLA_FRAMES [ANGLE PHASE [KEPT_W,KEPT_H]]
//
// The client area is at the output's top-left corner, WIDTH x HEIGHT device
// pixels; with CLIENT_TOP=below-title in the environment it is below a
// window manager's title bar instead (its first row the first of the form
// colour at x = 100), and a HEIGHT of 0 is the rest of the output. Without
// a state the client area must be bare, and what is not the form colour
// there must be exactly the button's rectangle. With KEPT, the frame shows
// only in the top-left KEPT_W x KEPT_H pixels (a grown window before the
// next draw). With SKIP_ROWS=N in the environment the first N rows are not
// read (where a frame plugin draws over them). Prints the number of pixels
// that differ and the first few; exits 1 where any does. With
// BUTTON_AS=OTHER.ppm in the environment, the button's rectangle must hold
// exactly what it holds in OTHER, a shot of the same output (nothing the
// program drew went into the button); with BUTTON_UNLIKE=OTHER.ppm it must
// differ from it somewhere (the button sunk where OTHER has it up).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [shotPath, width, height, buttonText, framesTool, angle, phase, keptText] = process.argv.slice(2);
if (!framesTool) {
  console.error('usage: compare.mjs SHOT.ppm WIDTH HEIGHT LEFT,TOP,RIGHT,BOTTOM PARABOLA_FRAMES [ANGLE PHASE [KEPT_W,KEPT_H]]');
  process.exit(2);
}
const kBackground = 0xf0f0f0;
const [left, top, right, bottom] = buttonText.split(',').map(Number);

// P6, then width, height and maximum in text, one whitespace, the bytes.
const shot = readFileSync(shotPath);
const header = shot.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
if (!header) throw new Error(`${shotPath} is no binary PPM`);
const [shotWidth, shotHeight] = [Number(header[1]), Number(header[2])];
const bytes = shot.subarray(header[0].length);
const Pixel = (x, y) => {
  const i = (y * shotWidth + x) * 3;
  return bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
};
let clientTop = 0;
if (process.env.CLIENT_TOP === 'below-title') {
  while (clientTop < shotHeight && Pixel(100, clientTop) !== kBackground) ++clientTop;
  if (clientTop === 0 || clientTop === shotHeight) throw new Error('no title bar above a client area at x = 100');
}
const [w, h] = [Number(width), Number(height) || shotHeight - clientTop];
if (shotWidth < w || shotHeight < clientTop + h) throw new Error(`the output is ${shotWidth} x ${shotHeight}`);
const At = (x, y) => Pixel(x, clientTop + y);

const skipRows = Number(process.env.SKIP_ROWS ?? 0);
const kept = keptText ? keptText.split(',').map(Number) : [w, h];
const expected = new Uint32Array(w * h).fill(kBackground);
if (angle !== undefined) {
  const listing = execFileSync(framesTool, [angle, phase], { encoding: 'utf8' });
  for (const line of listing.trim().split('\n')) {
    const [x, y, color] = line.split(' ').map(Number);
    if (x >= 0 && y >= 0 && x < Math.min(w, kept[0]) && y < Math.min(h, kept[1])) expected[y * w + x] = color;
  }
}
const shown = [];
for (let y = skipRows; y < h; ++y) {
  for (let x = 0; x < w; ++x) {
    if (x >= left && x < right && y >= top && y < bottom) continue;
    const pixel = At(x, y);
    if (pixel !== expected[y * w + x]) shown.push(`${x},${y}: ${pixel.toString(16)} not ${expected[y * w + x].toString(16)}`);
  }
}
// Bare, the client area shows nothing but the button, all of its rectangle.
if (angle === undefined) {
  let [x0, y0, x1, y1] = [w, h, 0, 0];
  for (let y = skipRows; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      if (At(x, y) === kBackground) continue;
      [x0, y0, x1, y1] = [Math.min(x0, x), Math.min(y0, y), Math.max(x1, x + 1), Math.max(y1, y + 1)];
    }
  }
  if (`${x0},${y0},${x1},${y1}` !== buttonText) shown.push(`the button is drawn at ${x0},${y0},${x1},${y1}`);
}
const otherShot = process.env.BUTTON_AS ?? process.env.BUTTON_UNLIKE;
if (otherShot) {
  const other = readFileSync(otherShot);
  const otherHeader = other.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!otherHeader || Number(otherHeader[1]) !== shotWidth) throw new Error(`${otherShot} is no shot of this output`);
  const otherBytes = other.subarray(otherHeader[0].length);
  const Before = (x, y) => {
    const i = ((clientTop + y) * shotWidth + x) * 3;
    return otherBytes[i] | (otherBytes[i + 1] << 8) | (otherBytes[i + 2] << 16);
  };
  const unlike = [];
  for (let y = top; y < bottom; ++y) {
    for (let x = left; x < right; ++x) {
      if (At(x, y) !== Before(x, y)) unlike.push(`button ${x},${y}: ${At(x, y).toString(16)} not ${Before(x, y).toString(16)}`);
    }
  }
  if (process.env.BUTTON_AS) shown.push(...unlike);
  else if (unlike.length === 0) shown.push(`the button looks as in ${otherShot}`);
}
console.log(`${shown.length} differences${shown.length ? ': ' + shown.slice(0, 5).join('; ') : ''}`);
process.exit(shown.length === 0 ? 0 : 1);
