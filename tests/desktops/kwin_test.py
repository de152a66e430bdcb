"""The program's own Wayland window under KDE's KWin, headless: KWin with
no GPU has no screenshot interface, so it runs nested in a virtual X
server, whose framebuffer file is the picture and whose pointer and keys
(xdotool) are the user's; its frame is Breeze's, server-side. At each
scale (1, 1.25, 1.5, 1.75, 2, set with kscreen-doctor, each on an output
mode it divides, in a KWin of its own): the client area exact, a click and
Space each click the button, the frame's close button ends the program
with 0; -maximized (at 2) fills the output
below the title bar; the program's icon goes to KWin (xdg-toplevel-icon-v1).
KWin nested in X has no touchscreen to inject touch with.

    kwin_test.py WORK PARABOLA_FRAMES STEP_PROGRAM COMPARE_MJS

Run as the unprivileged user inside dbus-run-session, with HOME and
XDG_RUNTIME_DIR of its own."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pictures import Picture, stop, wait_for  # noqa: E402
from window_checks import (TOOLKIT_LIBRARIES, Program, check, closes_through_frame, end, find_window,  # noqa: E402
                           keep_picture, layout, shows, tools)

work, frames, stepping, compare = sys.argv[1:5]
runtime = os.environ['XDG_RUNTIME_DIR']
tools.work, tools.frames, tools.compare = work, frames, compare
# Each scale on an output mode it divides, as GNOME's are: KWin rounds an
# output's logical size to whole pixels, and where the scale does not divide
# the mode (1.75 on 1280 x 1024, 731.43 logical pixels wide) it draws every
# window resampled by the ratio that rounding leaves, which no program can be
# exact under.
ROWS = [(120, (1280, 1024)), (150, (1280, 1000)), (180, (1200, 900)), (210, (1400, 1050)), (240, (1600, 1200))]


class NestedKWin:
    def __init__(self, output):
        self.output_size = output
        # New windows centred on the output, so that each is whole on it.
        config = os.path.join(os.environ['HOME'], '.config')
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, 'kwinrc'), 'w') as kwinrc:
            kwinrc.write('[Windows]\nPlacement=Centered\n')
        self.log = open(os.path.join(work, 'kwin.log'), 'ab')
        self.fbdir = os.path.join(work, 'fb')
        os.makedirs(self.fbdir, exist_ok=True)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1600x1200x24', '-fbdir',
                                      self.fbdir, '-nolisten', 'tcp', '-nocursor', '-noreset'], pass_fds=[write],
                                     stdout=self.log, stderr=self.log)
        os.close(write)
        with os.fdopen(read) as answer:
            self.display = ':' + answer.readline().strip()
        self.kwin = subprocess.Popen(['kwin_wayland', '--x11-display', self.display, '--width', str(output[0]),
                                      '--height', str(output[1]), '--no-lockscreen', '--no-global-shortcuts',
                                      '--no-kactivities', '--socket', 'wayland-0'],
                                     env=dict(os.environ, DISPLAY=self.display), stdout=self.log, stderr=self.log)
        wait_for('the Wayland socket', lambda: os.path.exists(os.path.join(runtime, 'wayland-0')))
        self.output = wait_for('the output', self.output_name)

    def close(self):
        stop([self.xvfb, self.kwin])
        # The next KWin takes the same socket name.
        for name in ('wayland-0', 'wayland-0.lock'):
            if os.path.exists(os.path.join(runtime, name)):
                os.unlink(os.path.join(runtime, name))

    def doctor(self, *arguments):
        """kscreen-doctor's answer, without its colours."""
        answer = subprocess.run(['kscreen-doctor', *arguments], capture_output=True, text=True,
                                env=dict(os.environ, WAYLAND_DISPLAY='wayland-0', QT_QPA_PLATFORM='wayland'))
        return re.sub(r'\x1b\[[0-9;]*m', '', answer.stdout)

    def output_name(self):
        for line in self.doctor('-o').splitlines():
            words = line.split()
            if 'Output:' in words:
                return words[words.index('Output:') + 2]
        return None

    def set_scale(self, scale):
        self.doctor(f'output.{self.output}.scale.{scale:g}')

        def taken():
            return re.search(rf'Scale: {scale:g}\b', self.doctor('-o')) is not None
        wait_for(f'scale {scale:g}', taken)

    def picture(self):
        with open(os.path.join(self.fbdir, 'Xvfb_screen0'), 'rb') as dump:
            picture = Picture.from_xwd(dump.read())
        return picture

    def xdotool(self, *arguments):
        subprocess.run(['xdotool', *arguments], env=dict(os.environ, DISPLAY=self.display), check=True)

    def click(self, x, y):
        self.xdotool('mousemove', str(x - 1), str(y))
        time.sleep(0.1)
        self.xdotool('mousemove', str(x), str(y))
        time.sleep(0.1)
        self.xdotool('click', '1')

    def key(self, name):
        self.xdotool('key', name)


for s120, output in ROWS:
    name = f'KWin, scale {s120 / 120:g} ({output[0]}x{output[1]})'
    size, button = layout(s120)
    kwin = NestedKWin(output)
    program = None
    try:
        kwin.set_scale(s120 / 120)
        program = Program(work, stepping)
        wait_for('the first frame', program.shown)
        corner = find_window(kwin, size)
        ok, line = shows(kwin, corner, size, button)
        check(f'{name}: the client area ({size[0]} x {size[1]}) is the form colour and the button at {button}',
              ok, line)
        kwin.click(corner[0] + (button[0] + button[2]) // 2, corner[1] + (button[1] + button[3]) // 2)
        ok, line = shows(kwin, corner, size, button, 1)
        check(f'{name}: a click on the button clicks it (step 1)', ok, line)
        kwin.key('space')
        ok, line = shows(kwin, corner, size, button, 2)
        check(f'{name}: Space clicks it (step 2)', ok, line)
        keep_picture(kwin, f'kwin-{s120 / 120:g}')
        if s120 == 120:
            check('KWin takes the program\'s icon (xdg_toplevel_icon_manager_v1.set_icon)',
                  program.said('xdg_toplevel_icon_manager_v1') and program.said('.set_icon('))
            brought = program.libraries(*TOOLKIT_LIBRARIES)
            check(f'KWin draws the frame: nothing of libdecor, pango, cairo or GLib is mapped ({brought})',
                  not brought)
        closes_through_frame(kwin, program, corner, size, s120, name, 'Breeze\'s frame')
        program.end()
        # Maximised at 2 (800 x 600 logical pixels).
        if s120 == 240:
            program = Program(work, stepping, '-maximized')
            wait_for('the first frame', program.shown)

            def filled():
                corner = kwin.picture().client_area()
                return corner if corner is not None and corner[0] == 0 else None
            corner = wait_for('a client area from the left edge', filled, 10)
            full = (output[0], output[1] - corner[1])
            ok, line = shows(kwin, corner, full, button)
            check(f'{name}, -maximized: the client area fills the output below the title bar '
                  f'({full[0]} x {full[1]}), the button at its place', ok, line)
            kwin.key('space')
            ok, line = shows(kwin, corner, full, button, 1)
            check(f'{name}, -maximized: Space draws the whole maximised client area (step 1)', ok, line)
            program.end()
    except (TimeoutError, RuntimeError, subprocess.CalledProcessError) as error:
        check(name, False, str(error))
        keep_picture(kwin, f'kwin-{s120 / 120:g}-failed')
    finally:
        if program is not None:
            program.end()
        kwin.close()
end()
