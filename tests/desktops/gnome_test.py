"""The program's own Wayland window under GNOME Shell, headless, as a laptop
user meets it: started while the overview is shown (as after login, or
from the overview's search), at the scales GNOME offers (1, 1.25, 1.5,
1.75, 2, each on a mode it divides), with libdecor's cairo plugin alone and
its GTK plugin alone drawing the frame. In each: the client area is found
in the shell's screenshot and compared device pixel by device pixel with
the frame tool's frames; a click and a touch tap on the button (through
mutter's remote-desktop session) each click it, a tap beside it does
nothing, Space clicks it; the frame's close button ends the program with
0; -maximized fills the monitor's width. And ten starts of the ticking
program while the overview is shown: it lives on, and after Escape its
window is there.

    gnome_test.py WORK PARABOLA_FRAMES STEP_PROGRAM TICKING_PROGRAM COMPARE_MJS

Run inside dbus-run-session, as the unprivileged user, with HOME and
XDG_RUNTIME_DIR of its own; prints ok or FAILED a check and exits 1 where
any failed."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_shell import KEY_ESCAPE, KEY_SPACE, Desktop, Picture, wait_for  # noqa: E402

work, frames, stepping, ticking, compare = sys.argv[1:6]
runtime = os.environ['XDG_RUNTIME_DIR']
failures = 0


def check(what, ok, detail=''):
    global failures
    print(f"{'ok' if ok else 'FAILED'}: {what}{' (' + detail + ')' if detail and not ok else ''}", flush=True)
    failures += 0 if ok else 1
    return ok


# --- The layout at a scale, as the program lays its form out for 96 x
# scale pixels per inch (the font's cell, 13 pixels at 96, scales every
# edge; the window is a whole number of logical pixels).

def muldiv(a, b, c):
    return (2 * a * b + c) // (2 * c)


def device(logical, s120):
    return (logical * s120 + 60) // 120


def logical(device_pixels, s120):
    value = (device_pixels * 120 + s120 // 2) // s120
    return value + 1 if device(value, s120) < device_pixels else value


def layout(s120):
    dpi = (96 * s120 + 60) // 120
    cell = (muldiv(11, dpi, 96) * 13 + 5) // 11
    client_w, client_h = muldiv(442, cell, 13), muldiv(384, cell, 13)
    button = (muldiv(8, cell, 13), muldiv(352, cell, 13), muldiv(83, cell, 13), muldiv(377, cell, 13))
    size = (device(logical(client_w, s120), s120), device(logical(client_h, s120), s120))
    return size, button


# --- The program and what it shows.

class Program:
    def __init__(self, path, plugin, *arguments):
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY',)}
        env.update(WAYLAND_DISPLAY='wayland-0', WAYLAND_DEBUG='client', LIBDECOR_PLUGIN_DIR=plugin)
        self.log = os.path.join(work, 'program.log')
        self.process = subprocess.Popen([path, *arguments], env=env, stdout=open(self.log, 'wb'),
                                        stderr=subprocess.STDOUT)

    def said(self, text):
        """Whether the protocol log has `text`."""
        with open(self.log, errors='replace') as log:
            return text in log.read()

    def shown(self):
        """Its first buffer committed."""
        return self.said('attach(wl_buffer')

    def has_devices(self):
        """The seat has given it a pointer and a touchscreen (the keyboard
        comes with the first key)."""
        return self.said('get_pointer(') and self.said('get_touch(')

    def alive(self):
        return self.process.poll() is None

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
        picture = Picture(desktop.screenshot(os.path.join(work, 'shot.png')))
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
        return left, top
    return wait_for('the client area in the screenshot', found, seconds)


def differences(desktop, corner, size, button, step=None, skip_rows=0):
    """compare.mjs's verdict on the client area, from row `skip_rows` on:
    (ok, its line)."""
    picture = Picture(desktop.screenshot(os.path.join(work, 'shot.png')))
    ppm = os.path.join(work, 'client.ppm')
    picture.write_ppm(ppm, corner[0], corner[1], size[0], size[1])
    state = [] if step is None else [str(step), str(5 * step)]
    result = subprocess.run(['node', compare, ppm, str(size[0]), str(size[1]), ','.join(map(str, button)), frames,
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
            ok = differences(desktop, corner, size, button, step, skip_rows=1)[0]
            line = f'exact from the second device row on; the first: {line}'
        if ok or time.monotonic() > deadline:
            return ok, line
        time.sleep(0.2)


def close_button(desktop, corner, size, s120):
    """The centre of the frame's close button: the rightmost marks of
    another colour than the title bar's on the bar above the client area."""
    picture = Picture(desktop.screenshot(os.path.join(work, 'shot.png')))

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


# --- The cases.

plugins_dir = '/usr/lib/x86_64-linux-gnu/libdecor/plugins-1'
plugins = {}
for name in ('cairo', 'gtk'):
    folder = os.path.join(work, 'plugin-' + name)
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(plugins_dir, f'libdecor-{name}.so')
    if os.path.exists(target):
        link = os.path.join(folder, f'libdecor-{name}.so')
        if not os.path.exists(link):
            os.symlink(target, link)
        plugins[name] = folder
    else:
        print(f'skipped: no libdecor {name} plugin installed')

rows = [(120, '1280x1024'), (150, '1280x1000'), (180, '1200x900'), (210, '1400x1050'), (240, '1600x1200')]


def scale_case(plugin, s120, mode):
    name = f'{plugin} plugin, scale {s120 / 120:g}'
    size, button = layout(s120)
    desktop = Desktop(runtime, os.path.join(work, 'shell.log'), mode=mode)
    try:
        desktop.set_scale(s120 / 120)
        # The shell starts in its overview: the program starts there.
        program = Program(stepping, plugins[plugin])
        wait_for('the first frame', program.shown)
        time.sleep(1)
        check(f'{name}: started while the overview is shown, the program runs', program.alive())
        desktop.start_input()
        wait_for('the seat\'s pointer and touchscreen', program.has_devices)
        desktop.key(KEY_ESCAPE)
        corner = find_window(desktop, size)
        # GTK's header bar reaches over the client area's first device row
        # at 1.25 (the plugin places its subsurface in logical pixels): the
        # plugin's, not the program's. There the checks read from the
        # second row on, and say what the first showed.
        plugins_row = plugin == 'gtk' and s120 == 150
        ok, line = shows(desktop, corner, size, button, below_first_row=plugins_row)
        check(f'{name}: the client area ({size[0]} x {size[1]}) is the form colour and the button at {button}', ok,
              line)
        if plugins_row:
            print(f'  {name}: {line}')
        centre = (corner[0] + (button[0] + button[2]) // 2, corner[1] + (button[1] + button[3]) // 2)
        desktop.click(*centre)
        ok, line = shows(desktop, corner, size, button, 1, below_first_row=plugins_row)
        check(f'{name}: a click on the button clicks it (step 1)', ok, line)
        desktop.tap(*centre)
        ok, line = shows(desktop, corner, size, button, 2, below_first_row=plugins_row)
        check(f'{name}: a touch tap on the button clicks it (step 2)', ok, line)
        desktop.tap(corner[0] + size[0] // 2, corner[1] + size[1] // 2)
        time.sleep(0.5)
        ok, line = shows(desktop, corner, size, button, 2, seconds=0, below_first_row=plugins_row)
        check(f'{name}: a tap beside the button does nothing (step 2 still)', ok, line)
        desktop.key(KEY_SPACE)
        ok, line = shows(desktop, corner, size, button, 3, below_first_row=plugins_row)
        check(f'{name}: Space clicks it (step 3)', ok, line)
        close = close_button(desktop, corner, size, s120)
        if check(f'{name}: the frame has a close button', close is not None):
            desktop.click(*close)
            try:
                code = program.process.wait(5)
            except subprocess.TimeoutExpired:
                code = 'still running after 5 s'
            check(f'{name}: the frame\'s close button ends the program with 0 (got {code})', code == 0)
        program.end()
        if s120 == 180:
            maximized(desktop, plugin, s120, size, button)
    finally:
        desktop.close()


def maximized(desktop, plugin, s120, size, button):
    name = f'{plugin} plugin, scale {s120 / 120:g}, -maximized'
    program = Program(stepping, plugins[plugin], '-maximized')
    _, _, width, height, _ = desktop.monitor()
    try:
        wait_for('the first frame', program.shown)

        def filled():
            picture = Picture(desktop.screenshot(os.path.join(work, 'shot.png')))
            corner = picture.client_area()
            return corner if corner is not None and corner[0] == 0 else None
        corner = wait_for('a client area from the left edge', filled, 10)
        full = (width, height - corner[1])
        ok, line = shows(desktop, corner, full, button)
        check(f'{name}: the client area fills the monitor below the title bar ({full[0]} x {full[1]}), '
              f'the button at its place', ok, line)
        desktop.key(KEY_SPACE)
        ok, line = shows(desktop, corner, full, button, 1)
        check(f'{name}: Space draws the whole maximised client area (step 1)', ok, line)
    finally:
        program.end()


def overview_starts(times):
    size, _ = layout(120)
    survived = shown = 0
    for attempt in range(times):
        desktop = Desktop(runtime, os.path.join(work, 'shell.log'), mode='1280x1024')
        try:
            program = Program(ticking, plugins.get('cairo') or next(iter(plugins.values())))
            wait_for('the first frame', program.shown)
            time.sleep(2)  # twenty ticks in the overview
            alive = program.alive()
            desktop.start_input()
            desktop.key(KEY_ESCAPE)
            try:
                find_window(desktop, size, 5)
                seen = True
            except TimeoutError:
                seen = False
            alive = alive and program.alive()
            code = program.end()
            survived += alive and code == 0
            shown += seen
            if not alive:
                print(f'  start {attempt + 1}: the program ended ({code}):')
                with open(program.log, errors='replace') as log:
                    print(''.join(log.readlines()[-5:]))
        finally:
            desktop.close()
    check(f'the ticking program started while the overview is shown lives on and ends with 0 ({survived} of {times})',
          survived == times)
    check(f'and after Escape its window is shown ({shown} of {times})', shown == times)


for plugin in plugins:
    for s120, mode in rows:
        try:
            scale_case(plugin, s120, mode)
        except (TimeoutError, RuntimeError) as error:
            check(f'{plugin} plugin, scale {s120 / 120:g}', False, str(error))
            with open(os.path.join(work, 'program.log'), errors='replace') as log:
                print(''.join(line for line in log if 'wl_seat' in line or 'wl_touch' in line)[-1500:])
try:
    overview_starts(10)
except (TimeoutError, RuntimeError) as error:
    check('starts while the overview is shown', False, str(error))
sys.exit(1 if failures else 0)
