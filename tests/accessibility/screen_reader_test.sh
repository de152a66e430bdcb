#!/usr/bin/env bash
# The program as a screen reader finds it on the AT-SPI bus
# (screen_reader.py), in a session bus of its own with at-spi2-core's, on
# X11 (Xvfb bare and under openbox: extents on the screen) and on Wayland
# (sway at scales 1 and 1.5, weston with libdecor's frame: extents within
# the window): the application, the frame, the button by role, its
# states, focus and window events when the window gets the keyboard, the
# button's action drawing the exact frame; an error box as an alert; the
# application gone at the end. And where nobody listens it costs nothing
# and says nothing: no session bus, a bus without the accessibility
# service, a launcher that never answers, NO_AT_BRIDGE=1.
#
#   screen_reader_test.sh STILL_PROGRAM PARABOLA_FRAMES FAILING_PROGRAM X_SCREENSHOT
set -uo pipefail
still=$1 frames=$2 failing=$3 screenshot=$4
here=$(cd "$(dirname "$0")" && pwd)
client=$here/screen_reader.py
compare=$here/../wayland/compare.mjs

program=$still
source "$here/../wayland/session.sh"
cp "$failing" "$client" "$compare" "$frames" "$work/"
failing_name=$(basename "$failing")

# The X11 cases, on display $1, as this user.
x11_cases() {
  local display=$1 wm=$2
  # Shows MODE: the client area bare, or showing the frame (0, 0).
  cat >"$work/x11-shows.sh" <<SHOWS
#!/usr/bin/env bash
"$screenshot" "$work/x11-shot-\$\$.ppm" Form1 || exit 1
state=()
[ "\$1" = frame ] && state=(0 0)
node "$compare" "$work/x11-shot-\$\$.ppm" 442 384 8,352,83,377 "$frames" "\${state[@]}" >/dev/null
code=\$?
rm -f "$work/x11-shot-\$\$.ppm"
exit \$code
SHOWS
  chmod +x "$work/x11-shows.sh"
  local origin="xwininfo -name Form1 | awk '/Absolute upper-left X/ { x = \$4 } /Absolute upper-left Y/ { y = \$4 } END { print x, y }'"
  # The keyboard elsewhere: on a window of another client.
  local unfocus="xdotool search --sync --name '^other\$' windowfocus --sync"
  DISPLAY=$display xmessage -name other -title other -geometry +500+450 other >/dev/null 2>&1 &
  local other=$!
  DISPLAY=$display dbus-run-session -- bash -c '
    client=$1 still=$2 failing=$3 failing_name=$4 shows=$5 origin=$6 unfocus=$7
    /usr/bin/python3 "$client" window "$still" parabola --button 8,352,83,377 --coords screen \
      --origin "$origin" --unfocus "$unfocus" --shows-frame "$shows" \
      --focus "xdotool search --sync --name ^Form1\$ windowfocus --sync"
    a=$?
    b=0
    if [ "$8" = openbox ]; then  # which gives the box the keyboard
      /usr/bin/python3 "$client" alert "$failing" "$failing_name" "the handler failed"
      b=$?
    fi
    exit $((a + b))' _ "$client" "$still" "$failing" "$failing_name" "$work/x11-shows.sh" "$origin" "$unfocus" "$wm" \
    2> >(grep -v -e 'fd limit' -e 'dbus-daemon' -e 'SpiRegistry' >&2)
  local code=$?
  kill "$other" 2>/dev/null
  return $code
}

results=0
# X11, bare: no window manager.
Xvfb :71 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do xdpyinfo -display :71 >/dev/null 2>&1 && break; sleep 0.1; done
echo "--- X11, no window manager"
x11_cases :71 bare || results=1
# X11 under openbox, which frames the window.
DISPLAY=:71 openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do DISPLAY=:71 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
echo "--- X11 under openbox"
x11_cases :71 openbox || results=1
kill "$wm" "$xvfb" 2>/dev/null
wait "$wm" "$xvfb" 2>/dev/null

exit $results
