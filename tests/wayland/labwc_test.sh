#!/usr/bin/env bash
# The program's own Wayland window under labwc, a stacking window manager
# run headless, which draws title bars and maximises and minimises windows:
# a -maximized start fills the output below the title bar with the form
# colour and the button, from its first buffer on; the program's icon goes
# to the compositor where it takes one; Space draws the exact frame there; the title
# bar's minimise button hides the window, and activated again it shows the
# frame it kept; the close box ends the program with 0; -iconic minimises
# the window once it is shown. Clicks are a virtual
# pointer's, on the title bar's buttons at the right end (labwc's default
# theme: close, maximise, minimise, 26 pixels apart).
#
#   labwc_test.sh STILL_PROGRAM PARABOLA_FRAMES
set -uo pipefail
program=$1 frames=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh"

# labwc's headless output is 1280 x 720, at scale 1.
runtime=$work/run
mkdir -m 700 "$runtime"
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
spawn labwc >"$work/labwc.log" 2>&1
compositor_pid=$spawned
for _ in $(seq 50); do
  WAYLAND_DISPLAY=$(ls "$runtime" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -1)
  [ -n "$WAYLAND_DISPLAY" ] && break
  sleep 0.1
done
export WAYLAND_DISPLAY

app_id=parabola  # the window class the program gives
toplevel() { session wlrctl toplevel "$@" "app_id:$app_id"; }
# Whether the process runs (an ended child stays, a zombie, until waited for).
running() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
# Clicks at X,Y, then leaves the pointer on the title bar, where labwc's
# cursor (drawn into the output) hides nothing of the client area.
click() { session node "$work/pointer.mjs" 1280 720 "$1" click 400,1; }
compare_once() {  # compare_once [ANGLE PHASE]: the client area below the title bar, the output's width
  session grim -t ppm "$runtime/shot.ppm" &&
    CLIENT_TOP=below-title node "$here/compare.mjs" "$runtime/shot.ppm" 1280 0 8,352,83,377 "$frames" "$@"
}
# compare ...: the same, until the output shows it or for 5 s.
compare() { eventually compare_once "$@"; }

spawn env WAYLAND_DEBUG=client "$work/$name" -maximized >"$runtime/program.log" 2>&1
program_pid=$spawned
session timeout 5 wlrctl toplevel waitfor "app_id:$app_id"
session node "$work/pointer.mjs" 1280 720 400,1
check "-maximized: the client area fills the output below the title bar, the form colour and the button" compare
# The first buffer made is the maximised one: the output's width, and all
# of its height but the title bar.
read -r first_w first_h < <(window_buffers "$runtime/program.log" | head -1)
check "-maximized: the first buffer already has the maximised size (${first_w:-none} x ${first_h:-none})" \
  test "${first_w:-0}" = 1280 -a "${first_h:-0}" -gt 600
if grep -q 'global([0-9]*, "xdg_toplevel_icon_manager_v1"' "$runtime/program.log"; then
  check "the window's icon goes to the compositor" \
    grep -q 'xdg_toplevel_icon_manager_v1[@#][0-9]*\.set_icon(' "$runtime/program.log"
else
  echo "skipped: this labwc takes no window icons (xdg-toplevel-icon-v1)"
fi
session wtype -s 400 -k space
check "maximised, Space draws the frame, one write on one device pixel" compare 0 0

click 1214,12
check "the minimise button minimises the window" eventually toplevel find state:minimized
check "minimised, the program runs on" running "$program_pid"
toplevel focus
check "activated again, the window is back and shows the frame it kept" compare 0 0

click 1266,12
wait_exit 10
check "the close box ends the program with 0 (got $code)" test "$code" = 0

# -iconic: xdg-shell has no minimised start; the window asks to be
# minimised once it is shown, which labwc grants.
spawn "$work/$name" -iconic >"$work/program.log" 2>&1
program_pid=$spawned
session timeout 5 wlrctl toplevel waitfor "app_id:$app_id"
for _ in $(seq 50); do toplevel find state:minimized && break; sleep 0.1; done
check "-iconic: the window is minimised once shown" toplevel find state:minimized
kill -TERM "$program_pid"
wait_exit 10

[ "$failures" = 0 ] || { echo "$failures failed"; grep -v '^\[' "$runtime/program.log"; cat "$work/labwc.log"; exit 1; }
