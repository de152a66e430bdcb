"""GNOME Shell run headless for the desktop tests: the compositor with a
virtual monitor and its D-Bus interfaces for what the tests do as a user
would (the monitor's scale, screenshots, a keyboard, a pointer and touch
through a remote-desktop session). Runs inside a session bus of its own
(dbus-run-session), as the unprivileged user the tests run as."""

import os
import subprocess
import time

import dbus
import gi

gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf  # noqa: E402

from pictures import Picture, stop, wait_for  # noqa: E402

DISPLAY_CONFIG = ('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig')
REMOTE_DESKTOP = ('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop')
SCREEN_CAST = ('org.gnome.Mutter.ScreenCast', '/org/gnome/Mutter/ScreenCast')
SCREENSHOT = ('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot')
KEY_ESCAPE, KEY_SPACE = 0xFF1B, 0x20
BTN_LEFT = 0x110


class Desktop:
    """The compositor, started with one virtual monitor of `mode`."""

    def __init__(self, runtime, log, shell=True, mode='1280x1024'):
        self.runtime = runtime
        self.bus = dbus.SessionBus()
        self.log = open(log, 'ab')
        self.processes = []
        self.remote = None
        program = 'gnome-shell' if shell else 'mutter'
        self.compositor = self.spawn([program, '--headless', '--wayland', '--no-x11', '--virtual-monitor', mode])
        wait_for('the Wayland socket', lambda: os.path.exists(os.path.join(runtime, 'wayland-0')))
        wait_for('DisplayConfig', lambda: self.interface(*DISPLAY_CONFIG).GetCurrentState())
        self.shell = shell
        if shell:
            # The screenshot interface answers only the names it allows:
            # GNOME's media keys (which take screenshots) on every release
            # (GNOME 50 no longer allows the screenshot tool's own name).
            self.bus.request_name('org.gnome.SettingsDaemon.MediaKeys')
            wait_for('the shell', lambda: self.bus.name_has_owner('org.gnome.Shell'))
            # The shell starts into its overview, as after a login.
            wait_for('the overview after the start', self.overview_shown)

    def spawn(self, command, **kwargs):
        process = subprocess.Popen(command, stdout=self.log, stderr=self.log, **kwargs)
        self.processes.append(process)
        return process

    def interface(self, name, path, interface=None):
        return dbus.Interface(self.bus.get_object(name, path), interface or name)

    def close(self):
        self.stop_input()
        stop(self.processes)

    def overview_shown(self):
        """Whether the shell shows its overview."""
        shell = self.bus.get_object('org.gnome.Shell', '/org/gnome/Shell')
        return bool(shell.Get('org.gnome.Shell', 'OverviewActive', dbus_interface='org.freedesktop.DBus.Properties'))

    def show_overview(self):
        """The overview shown (the shell's OverviewActive set), where it is
        not: a new monitor configuration leaves it."""
        if self.overview_shown():
            return
        shell = self.bus.get_object('org.gnome.Shell', '/org/gnome/Shell')
        shell.Set('org.gnome.Shell', 'OverviewActive', dbus.Boolean(True),
                  dbus_interface='org.freedesktop.DBus.Properties')
        wait_for('the overview', self.overview_shown, 10)

    def leave_overview(self):
        """Escape until the overview is gone (a key may come before the
        shell listens)."""
        for _ in range(3):
            self.key(KEY_ESCAPE)
            try:
                wait_for('the overview gone', lambda: not self.overview_shown(), 5)
                return
            except TimeoutError:
                pass
        raise TimeoutError('the overview stays after Escape')

    # --- The monitor.

    def monitor(self):
        """(connector, mode id, width, height, supported scales) of the current mode."""
        _, monitors, _, _ = self.interface(*DISPLAY_CONFIG).GetCurrentState()
        (connector, _, _, _), modes, _ = monitors[0]
        for mode_id, width, height, _, _, scales, properties in modes:
            if properties.get('is-current'):
                return str(connector), str(mode_id), int(width), int(height), [float(s) for s in scales]
        raise RuntimeError('the monitor has no current mode')

    def set_scale(self, scale):
        """The monitor's scale, which must be one its mode supports."""
        config = self.interface(*DISPLAY_CONFIG)
        serial = config.GetCurrentState()[0]
        connector, mode_id, _, _, scales = self.monitor()
        chosen = min(scales, key=lambda s: abs(s - scale))
        if abs(chosen - scale) > 0.01:
            raise RuntimeError(f'scale {scale} is not among {scales}')
        logical = [(dbus.Int32(0), dbus.Int32(0), dbus.Double(chosen), dbus.UInt32(0), True,
                    [(connector, mode_id, dbus.Dictionary({}, signature='sv'))])]
        config.ApplyMonitorsConfig(serial, dbus.UInt32(1), logical, dbus.Dictionary({}, signature='sv'))
        wait_for(f'scale {chosen}', lambda: abs(self.interface(*DISPLAY_CONFIG).GetCurrentState()[2][0][2] - chosen) < 0.01)
        return chosen

    # --- Input: a remote-desktop session linked to a screen cast of the
    # monitor, whose stream places the pointer and touches.

    def start_input(self):
        """A remote-desktop session for the keyboard, pointer and touch."""
        self.stop_input()
        remote = self.interface(*REMOTE_DESKTOP)
        path = remote.CreateSession()
        self.remote = self.interface(REMOTE_DESKTOP[0], path, 'org.gnome.Mutter.RemoteDesktop.Session')
        session_id = self.bus.get_object(REMOTE_DESKTOP[0], path).Get(
            'org.gnome.Mutter.RemoteDesktop.Session', 'SessionId', dbus_interface='org.freedesktop.DBus.Properties')
        cast = self.interface(*SCREEN_CAST)
        cast_path = cast.CreateSession({'remote-desktop-session-id': session_id})
        cast_session = self.interface(SCREEN_CAST[0], cast_path, 'org.gnome.Mutter.ScreenCast.Session')
        self.stream = str(cast_session.RecordMonitor(self.monitor()[0], {'cursor-mode': dbus.UInt32(0)}))
        self.remote.Start()
        # The seat has its pointer only once the session runs, and its
        # touchscreen only from the first touch: the first moves and the
        # first touch may go nowhere. They go to the bottom-right corner,
        # the desktop's (the top-left one is the overview's hot corner).
        time.sleep(1)
        _, _, width, height, _ = self.monitor()
        for _ in range(3):
            self.remote.NotifyPointerMotionAbsolute(self.stream, float(width - 2), float(height - 2))
            time.sleep(0.1)
        self.tap(width - 2, height - 2)
        time.sleep(0.5)

    def stop_input(self):
        """Ends the remote-desktop session, where there is one."""
        if self.remote is not None:
            try:
                self.remote.Stop()
            except dbus.DBusException:
                pass
            self.remote = None

    def key(self, keysym):
        for state in (True, False):
            self.remote.NotifyKeyboardKeysym(dbus.UInt32(keysym), state)
            time.sleep(0.05)

    def move(self, x, y):
        self.remote.NotifyPointerMotionAbsolute(self.stream, float(x), float(y))

    def click(self, x, y):
        # Into the surface, then a move within it, as a hand does: GTK's
        # frame plugin takes a press only where it has seen the pointer move.
        self.move(x - 1, y)
        time.sleep(0.2)
        self.move(x, y)
        time.sleep(0.2)
        for state in (True, False):
            self.remote.NotifyPointerButton(dbus.Int32(BTN_LEFT), state)
            time.sleep(0.2)

    def tap(self, x, y, slot=0):
        self.remote.NotifyTouchDown(self.stream, dbus.UInt32(slot), float(x), float(y))
        time.sleep(0.2)
        self.remote.NotifyTouchUp(dbus.UInt32(slot))

    # --- Pictures.

    def picture(self):
        """The monitor's device pixels, through the shell's screenshot."""
        path = os.path.join(self.runtime, 'screenshot.png')
        if os.path.exists(path):
            os.unlink(path)
        try:
            ok, _ = self.interface(*SCREENSHOT).Screenshot(False, False, path)
        except dbus.DBusException as error:
            # Refused, it is no state to wait out (as an interface not yet
            # there would be).
            if error.get_dbus_name() == 'org.freedesktop.DBus.Error.AccessDenied':
                raise RuntimeError(f'the shell refuses screenshots: {error}') from error
            raise
        if not ok:
            raise RuntimeError('the shell took no screenshot')
        return Picture(GdkPixbuf.Pixbuf.new_from_file(path))
