"""What the desktop tests check in the program's window, whatever the
compositor: where the layout puts things at a scale, the program started
with its protocol logged, the client area found in a picture and compared
device pixel by device pixel with the frame tool's frames (compare.mjs),
and the frame's close button. A desktop is anything with picture()."""

import math
import os
import signal
import subprocess
import sys
import time

from freetype_loads import loaded_by_freetype
from pictures import wait_for


class Tools:
    """Where the checks write and what they run: set by the test."""
    work = frames = compare = ''


tools = Tools()
failures = 0


def check(what, ok, detail=''):
    """Says how a check went, and counts a failure."""
    global failures
    print(f"{'ok' if ok else 'FAILED'}: {what}{' (' + detail + ')' if detail and not ok else ''}", flush=True)
    failures += 0 if ok else 1
    return ok


def closes_through_frame(desktop, program, corner, size, s120, name, frame):
    """Clicks the close button of the frame around the client area; the
    program must end with 0."""
    close = close_button(desktop, corner, size, s120)
    if check(f'{name}: {frame} has a close button', close is not None):
        desktop.click(*close)
        try:
            code = program.process.wait(5)
        except subprocess.TimeoutExpired:
            code = 'still running after 5 s'
        check(f'{name}: the frame\'s close button ends the program with 0 (got {code})', code == 0)


def keep_picture(desktop, name):
    """Where PARABOLA_SCREENSHOTS names a folder, the desktop's picture goes
    there as NAME.png, for a person to look at."""
    folder = os.environ.get('PARABOLA_SCREENSHOTS')
    if folder:
        desktop.picture().write_png(os.path.join(folder, name + '.png'))


def end():
    """Exits 1 where any check failed."""
    sys.exit(1 if failures else 0)


# --- The layout at a scale, as the program lays its form out for 96 x
# scale pixels per inch (the font's cell, 13 pixels at 96, scales every
# edge; the window is a whole number of logical pixels, and of device ones
# where the scale is in twentieths).

def muldiv(a, b, c):
    return (2 * a * b + c) // (2 * c)


def device(logical, s120):
    return (logical * s120 + 60) // 120


def logical(device_pixels, s120):
    value = (device_pixels * 120 + s120 // 2) // s120
    return value + 1 if device(value, s120) < device_pixels else value


def window_logical(device_pixels, s120):
    """The least logical size showing at least that many device pixels, and a
    whole number of them where that is at most 20 logical pixels away."""
    value = logical(device_pixels, s120)
    step = 120 // math.gcd(s120, 120)
    return -(-value // step) * step if step <= 20 else value


def layout(s120):
    dpi = (96 * s120 + 60) // 120
    cell = (muldiv(11, dpi, 96) * 13 + 5) // 11
    client_w, client_h = muldiv(442, cell, 13), muldiv(384, cell, 13)
    button = (muldiv(8, cell, 13), muldiv(352, cell, 13), muldiv(83, cell, 13), muldiv(377, cell, 13))
    size = (device(window_logical(client_w, s120), s120), device(window_logical(client_h, s120), s120))
    return size, button


# --- The program and what it shows.

# What the program's own drawing needs none of, and a frame drawn by the
# compositor leaves unmapped: libdecor and its plugins' libraries.
TOOLKIT_LIBRARIES = ('libdecor', 'libpango', 'libcairo', 'libglib-2.0', 'libgobject-2.0', 'libgio-2.0', 'libgtk')


FREETYPE_OWN = loaded_by_freetype()


class Program:
    """The program on the compositor's socket, its protocol logged."""

    def __init__(self, work, path, *arguments, **environment):
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY',)}
        env.update(WAYLAND_DISPLAY='wayland-0', WAYLAND_DEBUG='client', **environment)
        self.log = os.path.join(work, 'program.log')
        self.process = subprocess.Popen([path, *arguments], env=env, stdout=open(self.log, 'wb'),
                                        stderr=subprocess.STDOUT)

    def said(self, text):
        """Whether the protocol log has `text`."""
        with open(self.log, errors='replace') as log:
            return text in log.read()

    def heard(self):
        """The input events the program was sent last, to say what a failed
        check's input did."""
        with open(self.log, errors='replace') as log:
            events = [line.strip() for line in log if any(f'{d}#' in line or f'{d}@' in line
                                                          for d in ('wl_pointer', 'wl_touch', 'wl_keyboard'))]
        return ' | '.join(events[-8:]) or 'no input events'

    def count(self, *parts):
        """How many lines of the protocol log have every one of `parts`."""
        with open(self.log, errors='replace') as log:
            return sum(all(part in line for part in parts) for line in log)

    def shown(self):
        """Its first buffer committed."""
        return self.said('attach(wl_buffer')

    def has_devices(self):
        """The seat has given it a pointer and a touchscreen (the keyboard
        comes with the first key)."""
        return self.said('get_pointer(') and self.said('get_touch(')

    def alive(self):
        return self.process.poll() is None

    def libraries(self, *names):
        """The files the program maps (/proc/PID/maps) whose names start
        with one of `names` ('libdecor', 'libcairo', ...), but for those
        FreeType maps of its own accord (the system's: freetype_loads.py)."""
        with open(f'/proc/{self.process.pid}/maps') as maps:
            paths = {os.path.realpath(line.split()[5]) for line in maps if len(line.split()) > 5}
        files = {os.path.basename(path) for path in paths - set(FREETYPE_OWN)}
        return sorted(f for f in files if f.startswith(names))

    def end(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return 'still running after 10 s'


def find_window(desktop, size, seconds=10):
    """The client area's top-left corner in the screenshot, once it shows
    the bare form (the form colour at its corners)."""
    def found():
        picture = desktop.picture()
        corner = picture.client_area()
        if corner is None:
            return None
        left, top = corner
        # The stray first row of a frame plugin must not move the corner:
        # the left edge is read a few rows down, the top along the middle.
        row = top + 3
        while left > 0 and picture.at(left - 1, row) == 0xF0F0F0:
            left -= 1
        column = left + size[0] // 2
        while top > 0 and picture.at(column, top - 1) == 0xF0F0F0:
            top -= 1
        if left + size[0] > picture.width or top + size[1] > picture.height:
            return None
        # All of it shown: the bare form's bottom corners too.
        bottom = top + size[1] - 1
        if picture.at(left, bottom) != 0xF0F0F0 or picture.at(left + size[0] - 1, bottom) != 0xF0F0F0:
            return None
        return left, top
    return wait_for('the client area in the screenshot', found, seconds)


def differences(desktop, corner, size, button, step=None, skip_rows=0):
    """compare.mjs's verdict on the client area, from row `skip_rows` on:
    (ok, its line)."""
    picture = desktop.picture()
    ppm = os.path.join(tools.work, 'client.ppm')
    picture.write_ppm(ppm, corner[0], corner[1], size[0], size[1])
    state = [] if step is None else [str(step), str(5 * step)]
    result = subprocess.run(['node', tools.compare, ppm, str(size[0]), str(size[1]), ','.join(map(str, button)), tools.frames,
                             *state], capture_output=True, text=True,
                            env=dict(os.environ, SKIP_ROWS=str(skip_rows)))
    return result.returncode == 0, result.stdout.strip()


def shows(desktop, corner, size, button, step=None, seconds=5, below_first_row=False):
    """Within `seconds`, the client area shows that frame exactly; with
    below_first_row, from its second device row on where the first differs
    (a frame plugin that draws over it): then compare's line for the whole
    area says how."""
    deadline = time.monotonic() + seconds
    while True:
        ok, line = differences(desktop, corner, size, button, step)
        if not ok and below_first_row:
            ok, below = differences(desktop, corner, size, button, step, skip_rows=1)
            line = f'from the second device row on: {below}; with the first: {line}'
        if ok or time.monotonic() > deadline:
            return ok, line
        time.sleep(0.2)


def close_button(desktop, corner, size, s120):
    """The centre of the frame's close button: the rightmost marks of
    another colour than the title bar's on the bar above the client area."""
    picture = desktop.picture()

    def near(a, b, by):
        return all(abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) <= by for shift in (0, 8, 16))
    probe = corner[0] + device(5, s120)
    bar = picture.at(probe, corner[1] - 1)
    top = corner[1] - 1
    while top > 0 and near(picture.at(probe, top - 1), bar, 0x10):
        top -= 1
    right = corner[0] + size[0]
    marks = [(x, y) for y in range(top, corner[1]) for x in range(right - device(40, s120), right)
             if not near(picture.at(x, y), bar, 0x30)]
    if not marks:
        return None
    last = max(x for x, _ in marks)
    glyph = [(x, y) for x, y in marks if x >= last - device(16, s120)]
    xs, ys = [x for x, _ in glyph], [y for _, y in glyph]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


