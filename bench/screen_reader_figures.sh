#!/usr/bin/env bash
# What a screen reader's support costs the X11 window (Xvfb): start to
# window mapped, resident memory after 5 s and CPU per tick (demo_figures)
# with no session bus, with at-spi2-core's bus and assistive technologies
# off (nobody listening: the adapter is not loaded), and on (a screen
# reader listening: the adapter loaded); and, when on, the time from the
# start to the application's appearance on the AT-SPI bus (median of 5).
#
#   bench/screen_reader_figures.sh BUILD
#
# BUILD holds parabola and demo_figures (a build with benchmarks on).
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/parabola-screen-reader.XXXXXX)
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset WAYLAND_DISPLAY

cat >"$work/status.py" <<'PYTHON'
# status.py on|off [PROGRAM]: sets org.a11y.Status.IsEnabled; with PROGRAM,
# prints the seconds from its start to its appearance on the AT-SPI bus,
# median of 5.
import subprocess, sys, time
import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib
Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
    'org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'Set',
    GLib.Variant('(ssv)', ('org.a11y.Status', 'IsEnabled', GLib.Variant('b', sys.argv[1] == 'on'))),
    None, Gio.DBusCallFlags.NONE, 10000, None)
if len(sys.argv) > 2:
    def on_bus():
        desktop = Atspi.get_desktop(0)
        return any(desktop.get_child_at_index(i).get_name() == 'parabola' for i in range(desktop.get_child_count()))
    times = []
    for _ in range(5):
        started = time.monotonic()
        process = subprocess.Popen([sys.argv[2]])
        while not on_bus():
            time.sleep(0.002)
        times.append(time.monotonic() - started)
        process.terminate()
        process.wait()
        while on_bus():
            time.sleep(0.01)
    print(f'{sorted(times)[2] * 1000:.0f}')
PYTHON

figures() {  # figures PREFIX...: demo_figures's three figures, one line
  "$@" "$build/demo_figures" "$build/parabola" | awk '
    /^start to window mapped:/ {start = $5}
    /^resident memory after 5 s:/ {rss = $6}
    /^CPU per tick over 20 s:/ {tick = $7}
    END {printf "%10s %10s %12s", start, rss, tick}'
}
printf '  %-48s %10s %10s %12s %14s\n' "" "start ms" "RSS MB" "CPU/tick ms" "on the bus ms"
printf '  %-48s %s\n' "no session bus" "$(figures env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR)"
# A session bus of its own with at-spi2-core's, whose daemons' words are left out.
in_session() {
  GSETTINGS_BACKEND=memory dbus-run-session -- bash -c "$1" 2> >(grep -v -e 'fd limit' -e dbus-daemon >&2) |
    grep -v SpiRegistry
}
export -f figures
export build work
printf '  %-48s %s\n' "at-spi2-core, assistive technologies off" \
  "$(in_session '/usr/bin/python3 "$work/status.py" off && figures')"
printf '  %-48s %s %14s\n' "at-spi2-core, on (the adapter loaded)" \
  "$(in_session '/usr/bin/python3 "$work/status.py" on && figures')" \
  "$(in_session '/usr/bin/python3 "$work/status.py" on "$build/parabola"')"
