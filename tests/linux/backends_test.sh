#!/usr/bin/env bash
# Each Linux backend is a module loaded only where its window system is
# spoken. The libraries the running program maps, read from /proc/PID/maps:
# in an X11 session (a virtual X server) none that only the Wayland backend
# needs, under a Wayland compositor that frames windows itself (headless
# sway) none of X's that only the X11 backend needs and nothing of
# libdecor's, and the other module not at all. A backend that is missing
# or cannot be loaded (copies of the build with a module taken away,
# replaced by a file that is no library, or by a library that is no
# backend): said on stderr with what failed; the X11 window where the
# Wayland backend cannot be had and an X display is there; exit 1 where no
# window system can serve.
#
#   backends_test.sh PROGRAM OTHER_LIBRARY
# (OTHER_LIBRARY: a shared library of the build that is no backend module.)
set -uo pipefail
program=$1 other_library=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../wayland/session.sh"
modules=$work/backends

# The real paths of the libraries a module needs, one a line.
needs() { ldd "$1" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | xargs -r readlink -f | sort -u; }
only_wayland=$(comm -23 <(needs "$modules/wayland.so") <(needs "$modules/x11.so"))
# Of what only the X11 backend needs, X's own: the rest (D-Bus,
# systemd's library on Debian 13) a Wayland frame plugin may load as well.
only_x11=$(comm -13 <(needs "$modules/wayland.so") <(needs "$modules/x11.so") | grep -E '/lib(X|xcb)[^/]*$')
# The real paths of the files process $1 maps, one a line.
maps_of() { awk '$6 ~ /^\// {print $6}' "/proc/$1/maps" | sort -u; }
# holds_none LIST MAPPED: no line of LIST is in MAPPED; says which are.
holds_none() {
  local found
  found=$(comm -12 <(echo "$1" | sed '/^$/d') <(echo "$2"))
  [ -z "$found" ] || { echo "mapped:"; echo "$found" | sed 's/^/  /'; return 1; }
}
maps_module() { grep -q "/backends/$1\.so$" <<<"$2"; }
# What FreeType maps of its own accord as it starts (freetype_loads.py):
# the system's, not the program's; left out of the checks below, and said.
freetype_own=$(python3 "$here/freetype_loads.py" | sort -u)
[ -z "$freetype_own" ] ||
  echo "FreeType maps of its own accord (the system's, not counted below): $(basename -a $freetype_own | tr '\n' ' ')"
# The files of the list $1 that FreeType does not map of its own accord.
not_freetypes() { comm -23 <(echo "$1") <(echo "$freetype_own" | sed '/^$/d'); }

# A virtual X server of the test's own, on `x_display`. Without -noreset it
# would reset each time its last client left (the checks' xwininfo), and close
# a program still in its connection's handshake then.
setsid Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
x_display=:$(cat "$work/display")
# As in cleanup, only this shell ends it: a timer of wait_exit's ended
# before it execs runs the trap too.
trap '[ "$BASHPID" = "$session_shell" ] && kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
# Whether the program's window (named Form1, its _NET_WM_PID the program's)
# is on the X display, within 10 s: a window of another process's is not
# taken for it (once, in the sanitizers' build on Debian testing, a Form1 that
# was not the program's was, and the program was ended still starting).
x_window_shown() {
  local id
  for _ in $(seq 100); do
    for id in $(DISPLAY=$x_display xwininfo -root -tree 2>/dev/null | awk '/"Form1"/ { print $1 }'); do
      DISPLAY=$x_display xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -q "= $program_pid\$" && return 0
    done
    sleep 0.1
  done
  return 1
}
# Ends the program (SIGTERM) and waits for it: `code`.
end_program() {
  kill "$program_pid" 2>/dev/null
  wait_exit 10
}

echo "Libraries of X's that only the X11 backend needs: $(echo "$only_x11" | wc -l); libraries that only the Wayland backend needs: $(echo "$only_wayland" | wc -l)."

# --- X11: the program on the virtual X server.
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET DISPLAY="$x_display" "${sanitizers[@]}" "$work/$name" >"$work/x11.log" 2>&1 &
program_pid=$!
check "X11: the window is shown" x_window_shown
mapped=$(not_freetypes "$(maps_of "$program_pid")")
check "X11: the X11 backend is loaded" maps_module x11 "$mapped"
check "X11: the Wayland backend is not" eval '! maps_module wayland "$mapped"'
check "X11: no library that only the Wayland backend needs is mapped" holds_none "$only_wayland" "$mapped"
# Nor anything of Wayland's, pango's, cairo's or GLib's, which the X11
# backend's own libraries might bring.
no_toolkit() {
  local brought
  brought=$(grep -E '/lib(wayland|decor|pango|glib|gobject|gio|cairo|harfbuzz|xkbcommon)[^/]*$' <<<"$1")
  [ -z "$brought" ] || { echo "mapped: $(basename -a $brought | tr '\n' ' ')"; return 1; }
}
check "X11: no Wayland, libdecor, xkbcommon, pango, cairo or GLib library is mapped" no_toolkit "$mapped"
end_program
check "X11: SIGTERM ends it with 0 (got $code)" test "$code" = 0
test ! -s "$work/x11.log" || { echo "it said:"; cat "$work/x11.log"; }

# --- Wayland: the program under headless sway, which draws the windows'
# frames itself (xdg-decoration): libdecor is not loaded, nor anything its
# plugins map (cairo, pango, GLib; GTK's X11 libraries), whichever plugins
# the system has; the window has sway's frame, not one of its own.
start_sway 1
wayland_window_shown() {
  for _ in $(seq 100); do
    session swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "parabola"' && return 0
    sleep 0.1
  done
  return 1
}
# The window's border in sway's tree: "csd" where the client draws its own
# frame, else sway's (the tests' sway draws none: "none").
border_of_window() {
  session swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == "parabola":
        print(node.get("border"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
spawn "$work/$name" >"$work/wayland.log" 2>&1
program_pid=$spawned
check "Wayland: the window is shown" wayland_window_shown
mapped=$(not_freetypes "$(maps_of "$program_pid")")
check "Wayland: the Wayland backend is loaded" maps_module wayland "$mapped"
check "Wayland: the X11 backend is not" eval '! maps_module x11 "$mapped"'
check "Wayland: no library that only the X11 backend needs is mapped" holds_none "$only_x11" "$mapped"
no_frame_libraries() {
  local brought
  brought=$(grep -E '/lib(decor|pango|glib|gobject|gio|cairo|gtk|gdk)[^/]*$' <<<"$1")
  [ -z "$brought" ] || { echo "mapped: $(basename -a $brought | tr '\n' ' ')"; return 1; }
}
check "Wayland under sway: no libdecor, pango, cairo, GLib or GTK library is mapped" no_frame_libraries "$mapped"
border=$(border_of_window)
check "Wayland under sway: the window has sway's frame, not its own (border $border)" test -n "$border" -a "$border" != csd
end_program
check "Wayland: SIGTERM ends it with 0 (got $code)" test "$code" = 0
test ! -s "$work/wayland.log" || { echo "it said:"; cat "$work/wayland.log"; }
stop_sway

# --- Backends that cannot be had, in copies of the build.
# broken CASE: a copy of the program and its backends in $work/CASE.
broken() {
  rm -rf "${work:?}/$1"
  mkdir "$work/$1"
  cp "$work/$name" "$work/$1/"
  cp -r "$modules" "$work/$1/"
  copy=$work/$1/$name
}
# run_copy LOG ENV...: the copy with only these variables (and the
# sanitizers'), in the background.
run_copy() {
  local log=$1
  shift
  env -i PATH=/usr/bin:/bin "${sanitizers[@]}" "$@" "$copy" >"$log" 2>&1 &
  program_pid=$!
}
# said LOG TEXT...: the log holds each text.
said() {
  local log=$1 text
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$log" || { echo "not said: $text"; echo "it said:"; cat "$log"; return 1; }
  done
}

# Each case: how the X11 module is spoilt (no pipe: | parts the fields), and
# what is said.
while IFS='|' read -r what spoil reason; do
  broken spoilt-x11
  eval "$spoil"
  run_copy "$work/x11-$what.log" DISPLAY="$x_display"
  wait_exit 10
  check "X11 backend $what: exit 1 (got $code)" test "$code" = 1
  check "X11 backend $what: said" said "$work/x11-$what.log" "cannot load the X11 backend: " "$reason"
done <<'CASES'
missing|rm "$work/spoilt-x11/backends/x11.so"|no x11.so in
no library|head -c 4096 /dev/zero >"$work/spoilt-x11/backends/x11.so"|/backends/x11.so: invalid ELF header
no backend|cp "$other_library" "$work/spoilt-x11/backends/x11.so"|/backends/x11.so is no module of this program's
CASES

broken no-wayland
rm "$work/no-wayland/backends/wayland.so"
# In a Wayland session with an X display beside it: said, and the X11 window.
run_copy "$work/fallback.log" WAYLAND_DISPLAY=wayland-0 DISPLAY="$x_display"
check "no Wayland backend, an X display there: the X11 window" x_window_shown ||
  { echo "it said:"; cat "$work/fallback.log"; }
end_program
check "no Wayland backend, an X display there: SIGTERM ends it with 0 (got $code)" test "$code" = 0
check "no Wayland backend, an X display there: said, and X11 tried" said "$work/fallback.log" \
  "cannot load the Wayland backend: no wayland.so in" "; trying X11"
# Where no X display is there, or -wayland asks for Wayland alone: exit 1.
for how in "no X display|WAYLAND_DISPLAY=wayland-0|" "-wayland|WAYLAND_DISPLAY=wayland-0 DISPLAY=$x_display|-wayland"; do
  IFS='|' read -r what environment argument <<<"$how"
  # shellcheck disable=SC2086
  env -i PATH=/usr/bin:/bin "${sanitizers[@]}" $environment "$copy" $argument >"$work/alone.log" 2>&1 &
  program_pid=$!
  wait_exit 10
  check "no Wayland backend, $what: exit 1 (got $code)" test "$code" = 1
  check "no Wayland backend, $what: said" said "$work/alone.log" "cannot load the Wayland backend: no wayland.so in"
  check "no Wayland backend, $what: X11 not tried" eval '! grep -q "trying X11" "$work/alone.log"'
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
