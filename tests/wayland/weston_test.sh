#!/usr/bin/env bash
# The program's own Wayland window under weston run headless: a compositor
# that draws no window frames (no xdg-decoration, as GNOME's) and, with no
# input devices, offers no seat. The program runs there, loads libdecor,
# whose plugin draws the window's frame (its parts are subsurfaces of the
# window), the client area is shown, and SIGTERM ends it with 0; without
# libdecor it is shown unframed and that is said. Started maximised, with
# each frame plugin and none, it takes the maximised size.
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
check "libdecor is loaded there (mapped)" grep -q '/libdecor-0\.so' "/proc/$program_pid/maps"
sleep 1
check "without a seat the program runs on" kill -0 "$program_pid"
kill -TERM "$program_pid"
wait_exit 10
check "SIGTERM ends it with 0 (got $code)" test "$code" = 0

# Where libdecor cannot be had (a spoilt one found first), the window is
# shown without a frame, that is said once, and the program runs on.
mkdir -m 755 "$work/no-decor"
head -c 4096 /dev/zero >"$work/no-decor/libdecor-0.so.0"
chmod 644 "$work/no-decor/libdecor-0.so.0"
spawn env LD_LIBRARY_PATH="$work/no-decor" WAYLAND_DEBUG=client "$work/$name" >"$runtime/no-decor.log" 2>&1
program_pid=$spawned
for _ in $(seq 100); do
  grep -q 'wl_surface[@#][0-9]*\.attach(wl_buffer' "$runtime/no-decor.log" 2>/dev/null && break
  sleep 0.1
done
check "without libdecor: the client area is shown" grep -q 'wl_surface[@#][0-9]*\.attach(wl_buffer' "$runtime/no-decor.log"
said=$(grep -c 'the compositor draws no window frames and libdecor cannot draw one' "$runtime/no-decor.log")
check "without libdecor: said once ($said)" test "$said" = 1
check "without libdecor: the program runs on" kill -0 "$program_pid"
kill -TERM "$program_pid"
wait_exit 10
check "without libdecor: SIGTERM ends it with 0 (got $code)" test "$code" = 0

# -maximized with each frame plugin there is (libdecor's cairo plugin, GTK's
# where installed) and with none: libdecor 0.1 crashed on a state asked
# before its start was done, and the cairo plugin's first size kept its
# title bar's height in, which weston refuses for a maximised window. The
# window's geometry is then the configured size, its last buffer the
# client area within it, and SIGTERM ends it with 0.
mkdir -m 755 "$work/no-plugins"
plugin_cases=("cairo:cairo" "none:")
ls /usr/lib/*/libdecor/plugins-1/libdecor-gtk.so >/dev/null 2>&1 && plugin_cases+=("GTK's:gtk")
for plugin_case in "${plugin_cases[@]}"; do
  plugin=${plugin_case%%:*} only=${plugin_case#*:}
  plugins=$work/no-plugins
  if [ -n "$only" ]; then
    plugins=$work/plugins-$only
    mkdir -m 755 "$plugins"
    ln -s "$(ls /usr/lib/*/libdecor/plugins-1/libdecor-"$only".so)" "$plugins/"
  fi
  spawn env LIBDECOR_PLUGIN_DIR="$plugins" WAYLAND_DEBUG=client "$work/$name" -maximized >"$runtime/maximized.log" 2>&1
  program_pid=$spawned
  # The configured size, then the geometry set for it.
  configured="" geometry=""
  for _ in $(seq 100); do
    configured=$(grep -o 'xdg_toplevel[@#][0-9]*\.configure([1-9][0-9]*, [1-9][0-9]*' "$runtime/maximized.log" | tail -n 1 |
      sed 's/.*configure(//')
    geometry=$(grep -o 'set_window_geometry(-\?[0-9]*, -\?[0-9]*, [0-9]*, [0-9]*' "$runtime/maximized.log" | tail -n 1 |
      sed 's/set_window_geometry(-\?[0-9]*, -\?[0-9]*, //')
    [ -n "$configured" ] && [ "$geometry" = "$configured" ] && break
    sleep 0.1
  done
  check "-maximized, frame plugin $plugin: the window takes the maximised size ($configured), its geometry $geometry" \
    test -n "$configured" -a "$geometry" = "$configured"
  check "-maximized, frame plugin $plugin: the program runs on" kill -0 "$program_pid"
  kill -TERM "$program_pid"
  wait_exit 10
  check "-maximized, frame plugin $plugin: SIGTERM ends it with 0 (got $code)" test "$code" = 0 ||
    grep -v '^\[' "$runtime/maximized.log"
done

[ "$failures" = 0 ] || { echo "$failures failed"; grep -v '^\[' "$runtime/program.log"; cat "$work/weston.log"; exit 1; }
