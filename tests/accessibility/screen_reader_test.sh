#!/usr/bin/env bash
# The program as a screen reader finds it on the AT-SPI bus
# (screen_reader.py), each case in a session bus of its own with
# at-spi2-core's: on X11 (Xvfb, bare and under openbox: extents on the
# screen) and on Wayland (sway at scales 1 and 1.5, or 2 where sway has no
# fractional scales; weston with libdecor's cairo frame: extents within
# the window): the application, the frame, the button by role, its
# states, focus and window events when the window gets the keyboard, the
# button's action drawing the exact frame; an error box as an alert; the
# application gone at the end; turned on after the start; Orca itself
# saying the window and its button as the keyboard lands there
# (orca_session.sh). And where nobody listens it costs nothing and says
# nothing: no session bus, a bus without the accessibility service, a
# launcher that never answers, assistive technologies off, NO_AT_BRIDGE=1:
# the window shows and draws, nothing is printed, the adapter is not
# loaded, SIGTERM ends it with 0. An adapter that cannot be had is said
# once, and the program runs on; so it does when the accessibility bus
# goes.
#
#   screen_reader_test.sh STILL_PROGRAM PARABOLA_FRAMES FAILING_PROGRAM X_SCREENSHOT
set -uo pipefail
still=$1 frames=$2 failing=$3 screenshot=$4
here=$(cd "$(dirname "$0")" && pwd)

program=$still
source "$here/../wayland/session.sh"
cp "$failing" "$here/screen_reader.py" "$here/silent_launcher.py" "$here/../wayland/compare.mjs" "$frames" "$work/"
client=$work/screen_reader.py
still=$work/$name failing=$work/$(basename "$failing") frames=$work/$(basename "$frames")
failing_name=$(basename "$failing")
app=parabola  # the window class the program gives
# What the buses and at-spi2-core's daemons say is theirs, not the program's.
quiet_buses() { grep -v -e 'fd limit' -e 'dbus-daemon' -e 'SpiRegistry' -e 'dconf' -e 'Failed to launch bus' >&2; }
python_failures=0
# client_run PREFIX... : a run of the client, its failures counted. The
# launcher keeps IsEnabled in GSettings: in memory here, so that the
# user's own settings are neither read nor written. On X11 an earlier
# run's bus launcher may have left its bus's address on the root window
# (AT_SPI_BUS), where libatspi (the client's, Orca's) looks before it asks
# the session bus: gone with that session, it would send the next run to a
# bus that is no more (seen on Debian unstable: the client ended by
# libatspi, "Couldn't connect to accessibility bus"). Each run starts
# without it, as a new desktop session does.
client_run() {
  [ -z "${DISPLAY:-}" ] || xprop -root -remove AT_SPI_BUS 2>/dev/null
  "$@" 2> >(quiet_buses)
  local code=$?
  [ "$code" = 0 ] || { echo "FAILED: the client ($code failed)"; python_failures=$((python_failures + 1)); }
}

# --- X11

# shows MODE: the X11 client area (442 x 384 at 96 pixels per inch) bare,
# or showing the frame (0, 0).
cat >"$work/x11-shows.sh" <<SHOWS
#!/usr/bin/env bash
shot=\$(mktemp "$work/x11-shot.XXXXXX.ppm")
"$screenshot" "\$shot" Form1 || exit 1
state=()
[ "\$1" = frame ] && state=(0 0)
node "$work/compare.mjs" "\$shot" 442 384 8,352,83,377 "$frames" "\${state[@]}" >/dev/null
code=\$?
rm -f "\$shot"
exit \$code
SHOWS
chmod 755 "$work/x11-shows.sh"
x11_window_case() {  # x11_window_case HOW: how xdotool gives a window the keyboard
  client_run env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" window "$still" "$app" --button 8,352,83,377 \
    --coords screen --shows-frame "$work/x11-shows.sh" \
    --origin "xwininfo -name Form1 | awk '/Absolute upper-left X/ { x = \$4 } /Absolute upper-left Y/ { y = \$4 } END { print x, y }'" \
    --unfocus "xdotool search --sync --name '^other\$' $1 --sync" \
    --focus "xdotool search --sync --name '^Form1\$' $1 --sync"
}

# quiet WHAT PREFIX...: the program started with PREFIX (an environment):
# its window shows, Space draws the frame, it says nothing, has no adapter
# mapped, and SIGTERM ends it with 0.
quiet() {
  local what=$1
  shift
  "$@" "$still" >"$work/quiet.out" 2>"$work/quiet.err" &
  program_pid=$!
  check "$what: the window shows" timeout 20 xdotool search --sync --name '^Form1$' >/dev/null
  xdotool search --name '^Form1$' windowfocus --sync key space
  drawn() { for _ in $(seq 50); do "$work/x11-shows.sh" frame && return 0; sleep 0.1; done; return 1; }
  check "$what: Space draws the frame" drawn
  check "$what: the adapter is not loaded" bash -c "! grep -q -e /accessibility.so -e /libatk-1.0 /proc/$program_pid/maps"
  kill -TERM "$program_pid"
  wait_exit 10
  check "$what: SIGTERM ends it with 0 (got $code)" test "$code" = 0
  check "$what: it printed nothing" test ! -s "$work/quiet.out" -a ! -s "$work/quiet.err" ||
    cat "$work/quiet.out" "$work/quiet.err"
}

# A display of its own, on a number no other server has (tests run side by side).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# A window of another client, to take the keyboard away.
xmessage -name other -title other -geometry +500+450 other >/dev/null 2>&1 &
other=$!

echo "--- X11, nobody listening"
quiet "no session bus" env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$work/none"
# A session bus of its own, without at-spi2-core's services.
cat >"$work/bare-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bare-session.conf" --nofork --print-address=3 3>"$work/bare-bus" &
bare_bus=$!
for _ in $(seq 50); do [ -s "$work/bare-bus" ] && break; sleep 0.1; done
bus_address=$(head -1 "$work/bare-bus")
quiet "a session bus without the accessibility service" env DBUS_SESSION_BUS_ADDRESS="$bus_address"
# On that bus, a launcher that takes the calls and never answers.
coproc launcher { DBUS_SESSION_BUS_ADDRESS=$bus_address exec /usr/bin/python3 "$work/silent_launcher.py" "$work/asked"; }
read -r -t 20 ready <&"${launcher[0]}"
check "the silent launcher owns org.a11y.Bus" test "${ready:-}" = ready
quiet "a launcher that never answers" env DBUS_SESSION_BUS_ADDRESS="$bus_address"
check "a launcher that never answers: was asked for the status" grep -q 'org.freedesktop.DBus.Properties.Get' "$work/asked"
kill "$launcher_PID" "$bare_bus" 2>/dev/null
# at-spi2-core's own, with assistive technologies turned off.
echo "--- X11, at-spi2-core, turned off, and on later"
client_run env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" later "$still" "$app" \
  --shown "timeout 20 xdotool search --sync --name '^Form1\$'"
echo "--- X11, at-spi2-core, NO_AT_BRIDGE=1"
client_run env NO_AT_BRIDGE=1 env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" absent "$still" "$app" \
  --shown "timeout 20 xdotool search --sync --name '^Form1\$'"

echo "--- X11, at-spi2-core, no adapter to load"
mkdir "$work/no-adapter"
cp -r "$still" "$work/backends" "$work/no-adapter/"
rm "$work/no-adapter/backends/accessibility.so"
client_run env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" absent \
  "$work/no-adapter/$name" "$app" --shown "timeout 20 xdotool search --sync --name '^Form1\$'" \
  --says "$name: no screen reader support: no accessibility.so in"

echo "--- X11, the accessibility bus lost, and a new one"
client_run env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" lost "$still" "$app" \
  --shows-frame "timeout 10 xdotool search --sync --name '^Form1\$' windowfocus --sync key space && $work/x11-shows.sh frame"

echo "--- X11, no window manager"
x11_window_case windowfocus
if command -v orca >/dev/null; then
  echo "--- X11, Orca"
  cp "$here/orca_session.sh" "$work/"
  client_run dbus-run-session -- bash "$work/orca_session.sh" "$still" "$work"
else
  echo "FAILED: no Orca (its package is one the test command installs)"
  python_failures=$((python_failures + 1))
fi
# Under openbox, which frames the window and gives new windows the keyboard.
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
# openbox says so before it takes in windows, and one mapped meanwhile may
# be left unmapped: a window of the test's own is shown first, until openbox
# has taken it in (its WM_STATE).
xmessage -name wm-probe -title wm-probe probe >/dev/null 2>&1 &
probe=$!
for _ in $(seq 100); do xprop -name wm-probe WM_STATE 2>/dev/null | grep -q 'window state' && break; sleep 0.1; done
kill "$probe" 2>/dev/null
wait "$probe" 2>/dev/null
echo "--- X11 under openbox"
x11_window_case windowactivate  # as a window manager's user would
client_run env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" alert "$failing" "$failing_name" "the handler failed"
kill "$wm" "$other" "$xvfb" 2>/dev/null
wait "$wm" "$other" "$xvfb" 2>/dev/null
unset DISPLAY

# --- Wayland, as the session's user

# shows MODE at the current layout: the output's top-left corner holds the
# client area bare, or showing the frame (0, 0).
wayland_shows() {
  cat >"$work/wayland-shows.sh" <<SHOWS
#!/usr/bin/env bash
shot=\$(mktemp "$runtime/shot.XXXXXX.ppm")
grim -t ppm "\$shot" || exit 1
state=()
[ "\$1" = frame ] && state=(0 0)
node "$work/compare.mjs" "\$shot" $width $height $button "$frames" "\${state[@]}" >/dev/null
code=\$?
rm -f "\$shot"
exit \$code
SHOWS
  chmod 755 "$work/wayland-shows.sh"
}
# At 1.5 where sway speaks fractional scales (1.8 and later), else at 2.
scales=(120 240)
if [[ $(sway --version) =~ ([0-9]+)\.([0-9]+) ]] && ((BASH_REMATCH[1] > 1 || BASH_REMATCH[2] >= 8)); then
  scales=(120 180)
fi
for s in "${scales[@]}"; do
  scale=$(awk "BEGIN { print $s / 120 }")
  layout "$s"
  sway_mode=1200x900 start_sway "$scale"
  wayland_shows
  echo "--- Wayland, sway at scale $scale"
  # A keyboard (wtype's, while it waits) gives the window the focus.
  client_run session env GSETTINGS_BACKEND=memory dbus-run-session -- /usr/bin/python3 "$client" window "$still" "$app" --button "$button" \
    --coords window --focus "wtype -s 3000 -k Shift_L" --shows-frame "$work/wayland-shows.sh"
  stop_sway
done
# weston draws no frames (libdecor's plugin does) and has no seat: no
# keyboard to give, and no screenshots for a client.
runtime=$work/run-weston
mkdir -m 700 "$runtime"
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
spawn weston --backend="$(weston_headless)" --width=1024 --height=768 --socket=wayland-weston >"$work/weston.log" 2>&1
compositor_pid=$spawned
for _ in $(seq 100); do [ -S "$runtime/wayland-weston" ] && break; sleep 0.1; done
export WAYLAND_DISPLAY=wayland-weston
echo "--- Wayland, weston (libdecor's cairo frame)"
layout 120
# libdecor's own plugin, as the demo installs it (GTK's, where installed
# too, says GTK's words on stderr on a compositor without a seat).
plugins=$(ls -d /usr/lib/*/libdecor/plugins-1 | head -n 1)
mkdir -m 755 "$work/cairo-plugin"
ln -s "$plugins/libdecor-cairo.so" "$work/cairo-plugin/"
client_run session env GSETTINGS_BACKEND=memory LIBDECOR_PLUGIN_DIR="$work/cairo-plugin" \
  dbus-run-session -- /usr/bin/python3 "$client" window "$still" "$app" --button "$button" --coords window
kill "$compositor_pid"
wait "$compositor_pid" 2>/dev/null
compositor_pid=""

total=$((failures + python_failures))
[ "$total" = 0 ] || echo "$total failed"
[ "$total" = 0 ]
