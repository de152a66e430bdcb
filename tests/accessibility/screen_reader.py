#!/usr/bin/python3
"""What a screen reader finds of a real program, through the AT-SPI bus.

Run inside a session bus with at-spi2-core (dbus-run-session), where the
program's window system is (DISPLAY or WAYLAND_DISPLAY). It turns
assistive technologies on (org.a11y.Status.IsEnabled, as a screen reader
does), listens for focus and window events, starts the program and checks:

  window PROGRAM NAME --button L,T,R,B --coords screen|window
         [--origin CMD] [--unfocus CMD] [--focus CMD] [--shows-frame CMD]
      the application NAME on the desktop; the frame "Form1"; its push
      button "рисовать" (by role), its states and extents (the button's
      device-pixel rectangle, on the screen at the client area's origin,
      which CMD prints as "X Y", or within the window); the keyboard given
      to the window (CMD): window:activate, a focus event and FOCUSED; the
      button's action: the frame drawn (CMD exits 0 once it shows); the
      application gone once the program ends on SIGTERM, with 0.
      (Without --focus, where there is no keyboard to give, the focus is
      left out; without --shows-frame, where the screen cannot be read,
      the action is taken and the picture not looked at.)
  alert PROGRAM NAME TEXT
      an error box of the program's: an alert named as the application,
      TEXT its description, with the text as a label and its OK button,
      whose action closes it.
  absent PROGRAM NAME [--shown CMD] [--says TEXT]
      the program runs (NO_AT_BRIDGE=1 in its environment, say; CMD exits
      0 once its window shows) and is not on the desktop, the adapter not
      loaded, while it does; it says nothing, or TEXT where given.
  later PROGRAM NAME
      started while assistive technologies are off, the program is not on
      the desktop; once they are turned on, it is.
  lost PROGRAM NAME --shows-frame CMD
      the accessibility bus killed under the program: it runs on and
      draws (CMD), says nothing, and ends with 0 on SIGTERM; its CPU time
      meanwhile is printed as a figure.

Each check prints "ok: ..." or "FAILED: ..."; the exit code is the number
of failures.
"""
import argparse
import os
import shlex
import signal
import subprocess
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402

failures = 0


def check(what, ok, detail=''):
    global failures
    print(('ok: ' if ok else 'FAILED: ') + what + (f' ({detail})' if detail and not ok else ''), flush=True)
    if not ok:
        failures += 1
    return ok


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(condition, seconds=10):
    """The condition's value once it holds, pumping events; None after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def enable_assistive_technologies(on=True):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'Set',
                  GLib.Variant('(ssv)', ('org.a11y.Status', 'IsEnabled', GLib.Variant('b', on))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def adapter_loaded(process):
    """Whether the screen reader's adapter (and ATK) is mapped into the process."""
    with open(f'/proc/{process.pid}/maps') as maps:
        return any('/accessibility.so' in line or '/libatk-1.0.so' in line for line in maps)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(i)
        try:
            if child is not None and child.get_name() == name:
                return child
        except GLib.Error:
            pass  # an application that has just gone
    return None


def children(accessible):
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


def find(accessible, role, name=None):
    """The first object under `accessible` (depth first) of `role` and `name`."""
    for child in children(accessible):
        if child.get_role() == role and (name is None or child.get_name() == name):
            return child
        found = find(child, role, name)
        if found is not None:
            return found
    return None


def states(accessible):
    accessible.clear_cache()  # as the program has them now, not as last told
    state_set = accessible.get_state_set()
    return {s for s in Atspi.StateType.__enum_values__.values() if state_set.contains(s)}


def action_name(accessible, index):
    with warnings.catch_warnings():  # libatspi 2.46 has no other name for it
        warnings.simplefilter('ignore', DeprecationWarning)
        return accessible.get_action_name(index)


def gone(accessible):
    try:
        return Atspi.StateType.DEFUNCT in states(accessible)
    except GLib.Error:
        return True  # the program knows it no more


def run(command):
    return subprocess.run(command, shell=True, check=False, stdout=subprocess.PIPE, text=True)


class Events:
    """The events a screen reader listens for, as they come."""

    def __init__(self, kinds):
        self.seen = []
        self.listener = Atspi.EventListener.new(lambda event: self.seen.append(event))
        for kind in kinds:
            self.listener.register(kind)

    def of(self, kind, source_name=None, detail1=None):
        def matches(event):
            if not event.type.startswith(kind):
                return False
            try:
                if source_name is not None and event.source.get_name() != source_name:
                    return False
            except GLib.Error:
                return False
            return detail1 is None or event.detail1 == detail1
        return [e for e in self.seen if matches(e)]


def start(program, environment=None):
    env = dict(os.environ)
    env.update(environment or {})
    started = time.monotonic()
    process = subprocess.Popen(shlex.split(program), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return process, started


def end(process, name, on_desktop=True):
    """SIGTERM: the program ends with 0, and has left the desktop where it was there."""
    process.send_signal(signal.SIGTERM)
    try:
        code = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        code = 'none: still running 20 s after SIGTERM'
    check(f'SIGTERM ends the program with 0 (got {code})', code == 0)
    if on_desktop:
        check('the application has left the desktop once the program ended',
              wait_for(lambda: application(name) is None) is not None)
    return process.stderr.read().decode(errors='replace')


def window_case(args):
    enable_assistive_technologies()
    events = Events(['window:activate', 'object:state-changed:focused', 'focus:'])
    process, started = start(args.program)
    app = wait_for(lambda: application(args.name), 20)
    if not check(f'the application "{args.name}" is on the desktop', app is not None):
        process.kill()
        print(process.stderr.read().decode(errors='replace'), file=sys.stderr)
        return
    print(f'figure: on the bus {time.monotonic() - started:.3f} s after the start', flush=True)
    check('the adapter is loaded', adapter_loaded(process))
    frame = wait_for(lambda: find(app, Atspi.Role.FRAME, 'Form1'))
    check('the application holds the frame "Form1"', frame is not None)
    if frame is None:
        end(process, args.name)
        return
    button = wait_for(lambda: find(frame, Atspi.Role.PUSH_BUTTON, 'рисовать'))
    check('the frame holds the push button "рисовать"', button is not None)
    if button is None:
        end(process, args.name)
        return
    wanted = {Atspi.StateType.ENABLED, Atspi.StateType.SENSITIVE, Atspi.StateType.FOCUSABLE,
              Atspi.StateType.VISIBLE, Atspi.StateType.SHOWING}
    shown = wait_for(lambda: wanted <= states(button) and Atspi.StateType.SHOWING in states(frame))
    check('the button is enabled, sensitive, focusable, visible and showing, on a showing frame', shown,
          f'states {sorted(s.value_nick for s in states(button))}')

    left, top, right, bottom = map(int, args.button.split(','))
    where = 'on the screen at the client area\'s origin' if args.coords == 'screen' else 'within the window'
    # Both asked anew until they agree: a window manager may still be placing the window.
    def agree():
        x0, y0 = map(int, run(args.origin).stdout.split()) if args.coords == 'screen' else (0, 0)
        extents = button.get_extents(Atspi.CoordType.SCREEN if args.coords == 'screen' else Atspi.CoordType.WINDOW)
        agree.got = (extents.x, extents.y, extents.width, extents.height)
        agree.want = (x0 + left, y0 + top, right - left, bottom - top)
        return agree.got == agree.want
    check(f'the button\'s extents are its device-pixel rectangle {where}', wait_for(agree) is not None,
          f'{agree.got}, not {agree.want}')
    got = agree.got
    frame_extents = frame.get_extents(Atspi.CoordType.SCREEN if args.coords == 'screen' else Atspi.CoordType.WINDOW)
    check('the frame\'s extents hold the button\'s',
          frame_extents.x <= got[0] and frame_extents.y <= got[1] and
          frame_extents.x + frame_extents.width >= got[0] + got[2] and
          frame_extents.y + frame_extents.height >= got[1] + got[3],
          f'frame {(frame_extents.x, frame_extents.y, frame_extents.width, frame_extents.height)}')

    if args.focus:
        focus_checks(args, events, frame, button)

    # The button's action is a click: the frame is drawn.
    check('the button has one action, "click"',
          button.get_n_actions() == 1 and action_name(button, 0) == 'click')
    if args.shows_frame:
        # (Waited for: a busy machine may not have painted the window yet.)
        check('before the action the client area shows no frame',
              wait_for(lambda: run(args.shows_frame + ' bare').returncode == 0) is not None)
    check('the action is taken', button.do_action(0))
    if args.shows_frame:
        check('and the program draws the frame of its state, every device pixel as it should be',
              wait_for(lambda: run(args.shows_frame + ' frame').returncode == 0) is not None)
    errors = end(process, args.name)
    check('the program said nothing on stderr', errors.strip() == '', errors.strip())


def focus_checks(args, events, frame, button):
    """The keyboard given to the window: activated, the button focused."""
    if args.unfocus and Atspi.StateType.FOCUSED in states(button):
        run(args.unfocus)
        wait_for(lambda: Atspi.StateType.FOCUSED not in states(button))
    events.seen.clear()
    focusing = subprocess.Popen(args.focus, shell=True)
    check('given the keyboard, the frame is activated (window:activate)',
          wait_for(lambda: events.of('window:activate', 'Form1')) is not None)
    check('and the button says it is focused (object:state-changed:focused, 1)',
          wait_for(lambda: events.of('object:state-changed:focused', 'рисовать', 1)) is not None)
    check('and the focus lands on it (focus:)', wait_for(lambda: events.of('focus:', 'рисовать')) is not None)
    check('and its states have FOCUSED, the frame\'s ACTIVE',
          wait_for(lambda: Atspi.StateType.FOCUSED in states(button) and
                   Atspi.StateType.ACTIVE in states(frame)) is not None)
    focusing.wait()


def alert_case(args):
    enable_assistive_technologies()
    events = Events(['window:activate'])
    process, _ = start(args.program)
    app = wait_for(lambda: application(args.name), 20)
    if not check(f'the application "{args.name}" is on the desktop', app is not None):
        process.kill()
        return
    alert = wait_for(lambda: find(app, Atspi.Role.ALERT), 20)
    if check('an error box is an alert of the application', alert is not None):
        check(f'named as the application ("{args.name}")', alert.get_name() == args.name, alert.get_name())
        check(f'its description is the message ("{args.text}")', alert.get_description() == args.text,
              alert.get_description())
        label = find(alert, Atspi.Role.LABEL)
        check('the message is a label in it', label is not None and label.get_name() == args.text)
        ok = find(alert, Atspi.Role.PUSH_BUTTON, 'OK')
        check('and its button "OK"', ok is not None)
        check('the alert is activated as it takes the keyboard',
              wait_for(lambda: events.of('window:activate', args.name)) is not None)
        if ok is not None:
            check('OK\'s action is taken', ok.do_action(0))
            check('and closes the box: that alert is gone', wait_for(lambda: gone(alert)) is not None)
    end(process, args.name)


def absent_case(args):
    enable_assistive_technologies()
    process, _ = start(args.program)
    # The program is up once its window is; it would be on the bus by then.
    shown = run(args.shown).returncode == 0 if args.shown else True
    check('the program runs', shown and process.poll() is None)
    present = wait_for(lambda: application(args.name), 3)
    check('and is not on the desktop', present is None)
    check('nor the adapter loaded', not adapter_loaded(process))
    errors = end(process, args.name).strip()
    if args.says:
        check(f'it says: "{args.says}"', args.says in errors and len(errors.splitlines()) == 1, errors)
    else:
        check('it says nothing', errors == '', errors)


def later_case(args):
    enable_assistive_technologies(False)
    process, _ = start(args.program)
    # It has asked by the time its window shows; and would be on the bus soon after.
    shown = run(args.shown).returncode == 0 if args.shown else True
    check('with assistive technologies off, the program runs', shown and process.poll() is None)
    check('and is not on the desktop', wait_for(lambda: application(args.name), 3) is None)
    check('nor the adapter loaded', not adapter_loaded(process))
    enable_assistive_technologies(True)
    check('turned on, the program comes onto the desktop', wait_for(lambda: application(args.name), 20) is not None)
    check('with its frame "Form1"',
          wait_for(lambda: (app := application(args.name)) is not None and find(app, Atspi.Role.FRAME, 'Form1'))
          is not None)
    end(process, args.name)


def cpu_seconds(process):
    with open(f'/proc/{process.pid}/stat') as stat:
        fields = stat.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def bus_address(session):
    """The accessibility bus's address, as the session's launcher gives it (starting the bus if need be)."""
    return session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                             GLib.VariantType('(s)'), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]


def connection_of(bus, pid):
    """The unique name on `bus` of process `pid`'s connection, if it has one."""
    names = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListNames', None,
                          GLib.VariantType('(as)'), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    for name in names:
        if not name.startswith(':'):
            continue
        try:
            owner = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                  'GetConnectionUnixProcessID', GLib.Variant('(s)', (name,)),
                                  GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
        except GLib.Error:
            continue  # gone meanwhile
        if owner == pid:
            return name
    return None


def desktop_children(bus):
    """The bus names of the applications the registry on `bus` holds."""
    children = bus.call_sync('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root',
                             'org.a11y.atspi.Accessible', 'GetChildren', None, GLib.VariantType('(a(so))'),
                             Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    return [bus_name for bus_name, _ in children]


def lost_case(args):
    enable_assistive_technologies()
    process, _ = start(args.program)
    check(f'the application "{args.name}" is on the desktop', wait_for(lambda: application(args.name), 20) is not None)
    # The accessibility bus's own daemon, as that bus names it.
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = bus_address(session)
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    daemon = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                           'GetConnectionUnixProcessID', GLib.Variant('(s)', ('org.freedesktop.DBus',)),
                           GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    os.kill(daemon, signal.SIGKILL)
    gone = wait_for(lambda: not os.path.exists(f'/proc/{daemon}') or
                    open(f'/proc/{daemon}/stat').read().rsplit(')', 1)[1].split()[0] == 'Z')
    check('the accessibility bus is gone', gone is not None)
    before = cpu_seconds(process)
    check('the program runs on without it', process.poll() is None)
    check('and draws: a key draws the frame', wait_for(lambda: run(args.shows_frame).returncode == 0) is not None)
    print(f'figure: {cpu_seconds(process) - before:.2f} s of CPU while it drew after the bus had gone', flush=True)
    # The session starts the launcher again (as a desktop restarts a
    # service that went), with a new bus: the program comes onto that
    # desktop, and its events go there.
    enable_assistive_technologies()
    new_address = bus_address(session)
    check('a launcher started again has a new accessibility bus', new_address != address, new_address)
    # The ATK bridge connects again by itself from at-spi2-core 2.57 on.
    version = Atspi.get_version() if hasattr(Atspi, 'get_version') else None
    reconnects = version is not None and (version.major, version.minor) >= (2, 57)
    if reconnects:
        # Asked of that bus and its registry themselves: this client's
        # libatspi keeps the desktop it knew.
        new_bus = Gio.DBusConnection.new_for_address_sync(
            new_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        name = wait_for(lambda: connection_of(new_bus, process.pid), 20)
        check('the program connects to the new bus', name is not None)
        check('and is on its desktop (the registry\'s children)',
              name is not None and wait_for(lambda: name in desktop_children(new_bus), 20) is not None)
    else:
        print('  this ATK bridge (at-spi2-core before 2.57) does not connect again: nor does the program', flush=True)
    check('a key draws the frame again', wait_for(lambda: run(args.shows_frame).returncode == 0) is not None)
    check('the program runs on', process.poll() is None, f'ended with {process.poll()}')
    errors = end(process, args.name, on_desktop=False).strip()  # the desktop this client knew is gone
    if reconnects and name is not None:
        check('the application has left the new desktop once the program ended',
              wait_for(lambda: name not in desktop_children(new_bus)) is not None)
    check('it said nothing', errors == '', errors)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest='case', required=True)
    window = sub.add_parser('window')
    window.add_argument('program')
    window.add_argument('name')
    window.add_argument('--button', required=True)
    window.add_argument('--coords', choices=['screen', 'window'], required=True)
    window.add_argument('--origin')
    window.add_argument('--unfocus')
    window.add_argument('--focus')
    window.add_argument('--shows-frame')
    alert = sub.add_parser('alert')
    alert.add_argument('program')
    alert.add_argument('name')
    alert.add_argument('text')
    absent = sub.add_parser('absent')
    absent.add_argument('program')
    absent.add_argument('name')
    absent.add_argument('--shown')
    absent.add_argument('--says')
    later = sub.add_parser('later')
    later.add_argument('program')
    later.add_argument('name')
    later.add_argument('--shown')
    lost = sub.add_parser('lost')
    lost.add_argument('program')
    lost.add_argument('name')
    lost.add_argument('--shows-frame', required=True)
    args = parser.parse_args()
    Atspi.init()
    cases = {'window': window_case, 'alert': alert_case, 'absent': absent_case, 'later': later_case, 'lost': lost_case}
    cases[args.case](args)
    sys.exit(min(failures, 100))


if __name__ == '__main__':
    main()
