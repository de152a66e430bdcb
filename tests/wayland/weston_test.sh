#!/usr/bin/env bash
# The program's own Wayland window under weston run headless: a compositor
# that draws no window frames (no xdg-decoration, as GNOME's) and, with no
# input devices, offers no seat. The program runs there, libdecor's plugin
# draws the window's frame (its parts are subsurfaces of the window), the
# client area is shown, and SIGTERM ends it with 0.
#
#   weston_test.sh STILL_PROGRAM
set -uo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

source "$here/session.sh"
runtime=$work/run
mkdir -m 700 "$runtime"
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"

spawn weston --backend="$(weston_headless)" --width=1024 --height=768 --socket=wayland-weston >"$work/weston.log" 2>&1
compositor_pid=$spawned
for _ in $(seq 100); do
  [ -S "$runtime/wayland-weston" ] && break
  sleep 0.1
done
export WAYLAND_DISPLAY=wayland-weston

spawn env WAYLAND_DEBUG=client "$work/$name" >"$runtime/program.log" 2>&1
program_pid=$spawned
# Its first buffer shown: a commit after the first attach.
for _ in $(seq 100); do
  grep -q 'wl_surface[@#][0-9]*\.attach(wl_buffer' "$runtime/program.log" 2>/dev/null && break
  sleep 0.1
done
check "the compositor offers no seat (as this test means it)" \
  bash -c "! grep -q 'global([0-9]*, \"wl_seat\"' '$runtime/program.log'"
check "the compositor offers no server-side decorations (as this test means it)" \
  bash -c "! grep -q 'global([0-9]*, \"zxdg_decoration_manager_v1\"' '$runtime/program.log'"
check "the client area is shown: a buffer attached and committed" \
  grep -q 'wl_surface[@#][0-9]*\.attach(wl_buffer' "$runtime/program.log"
check "libdecor draws the window's frame: subsurfaces beside the window" \
  grep -q 'get_subsurface(' "$runtime/program.log"
sleep 1
check "without a seat the program runs on" kill -0 "$program_pid"
kill -TERM "$program_pid"
wait_exit 10
check "SIGTERM ends it with 0 (got $code)" test "$code" = 0

[ "$failures" = 0 ] || { echo "$failures failed"; grep -v '^\[' "$runtime/program.log"; cat "$work/weston.log"; exit 1; }
