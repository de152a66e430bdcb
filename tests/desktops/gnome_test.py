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
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_shell import KEY_SPACE, Desktop  # noqa: E402
from pictures import wait_for  # noqa: E402
from window_checks import (Program, check, closes_through_frame, end, find_window, keep_picture, layout,  # noqa: E402
                           shows, tools)

work, frames, stepping, ticking, compare = sys.argv[1:6]
runtime = os.environ['XDG_RUNTIME_DIR']
tools.work, tools.frames, tools.compare = work, frames, compare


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
        # The program starts while the overview is shown (the new monitor
        # configuration has left it).
        desktop.start_input()
        desktop.show_overview()
        program = Program(work, stepping, LIBDECOR_PLUGIN_DIR=plugins[plugin])
        wait_for('the first frame', program.shown)
        time.sleep(1)
        check(f'{name}: started while the overview is shown, the program runs',
              program.alive() and desktop.overview_shown(), f'overview shown: {desktop.overview_shown()}')
        wait_for('the seat\'s pointer and touchscreen', program.has_devices)
        desktop.leave_overview()
        corner = find_window(desktop, size)
        pointing_at(desktop, program, (corner[0] + size[0] // 2, corner[1] + size[1] // 2))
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
        check(f'{name}: a click on the button clicks it (step 1)', ok, line if ok else f'{line}; heard: {program.heard()}')
        desktop.tap(*centre)
        ok, line = shows(desktop, corner, size, button, 2, below_first_row=plugins_row)
        check(f'{name}: a touch tap on the button clicks it (step 2)', ok, line if ok else f'{line}; heard: {program.heard()}')
        desktop.tap(corner[0] + size[0] // 2, corner[1] + size[1] // 2)
        time.sleep(0.5)
        ok, line = shows(desktop, corner, size, button, 2, seconds=0, below_first_row=plugins_row)
        check(f'{name}: a tap beside the button does nothing (step 2 still)', ok, line)
        desktop.key(KEY_SPACE)
        ok, line = shows(desktop, corner, size, button, 3, below_first_row=plugins_row)
        check(f'{name}: Space clicks it (step 3)', ok, line)
        keep_picture(desktop, f'gnome-{plugin}-{s120 / 120:g}')
        if s120 == 120:
            check(f'{name}: GNOME draws no frames, so libdecor is loaded', bool(program.libraries('libdecor-0')))
        closes_through_frame(desktop, program, corner, size, s120, name, f'{plugin}\'s frame')
        program.end()
        if s120 == 180:
            maximized(desktop, plugin, s120, size, button)
    except (TimeoutError, RuntimeError):
        keep_picture(desktop, f'gnome-{plugin}-{s120 / 120:g}-failed')
        raise
    finally:
        desktop.close()


def pointing_at(desktop, program, point):
    """Moves the pointer to `point` on the program's client area and waits
    until the program hears it come in. Now and then (on a busy machine)
    a remote-desktop session's pointer and touch go nowhere from its start
    on while its keys arrive: then the session is made again, once."""
    for attempt in (1, 2):
        entered = program.count('wl_pointer', '.enter(')
        desktop.move(point[0] - 1, point[1])
        desktop.move(*point)
        try:
            wait_for('the pointer on the window', lambda: program.count('wl_pointer', '.enter(') > entered, 5)
            return
        except TimeoutError:
            if attempt == 2:
                raise
            print(f'  the pointer went nowhere ({program.heard()}): a new remote-desktop session')
            keep_picture(desktop, 'pointer-went-nowhere')
            desktop.start_input()


def maximized(desktop, plugin, s120, size, button):
    name = f'{plugin} plugin, scale {s120 / 120:g}, -maximized'
    program = Program(work, stepping, '-maximized', LIBDECOR_PLUGIN_DIR=plugins[plugin])
    _, _, width, height, _ = desktop.monitor()
    try:
        wait_for('the first frame', program.shown)

        def filled():
            picture = desktop.picture()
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
            desktop.start_input()
            desktop.show_overview()
            program = Program(work, ticking, LIBDECOR_PLUGIN_DIR=plugins.get('cairo') or next(iter(plugins.values())))
            wait_for('the first frame', program.shown)
            time.sleep(2)  # twenty ticks in the overview
            alive = program.alive() and desktop.overview_shown()
            desktop.leave_overview()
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
end()
