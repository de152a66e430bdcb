#!/usr/bin/env bash
# The X11 program under XWayland, whose window manager (weston's here) reads
# the maximised state once, at the map request: -maximized must maximise it
# at every start. Ten starts; each must come up maximised, larger than the
# designed size. Weston takes the X display :0, so the test runs alone and
# is skipped (77) where a running server holds :0.
#
#   xwayland_maximized.sh STILL_PROGRAM
set -uo pipefail
program=$1
# A server that was killed leaves its lock and socket behind, on which
# weston fails; a live one keeps :0, also one outside this file system
# (a container's or chroot's), which holds the abstract socket.
if { [ -e /tmp/.X0-lock ] && kill -0 "$(tr -d ' ' </tmp/.X0-lock)" 2>/dev/null; } ||
  grep -q ' @/tmp/.X11-unix/X0$' /proc/net/unix 2>/dev/null; then
  echo "skipped: a running X server has the display :0"
  exit 77
fi
rm -f /tmp/.X0-lock /tmp/.X11-unix/X0

here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
runtime=$work/run
mkdir -m 700 "$runtime"
[ "$(id -u)" = 0 ] && chown nobody:nogroup "$runtime"
x11() { session env DISPLAY=:0 "$@"; }

spawn weston --backend="$(weston_headless)" --width=1024 --height=768 --xwayland --socket=parabola-test >"$work/weston.log" 2>&1
compositor_pid=$spawned
for _ in $(seq 100); do
  [ -e /tmp/.X11-unix/X0 ] && break
  sleep 0.1
done

size_of() { x11 xwininfo -name Form1 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
maximised=0
for start in $(seq 10); do
  # The last start's window gone first (the server takes it away a while
  # after its client ended), so that the names below are this start's.
  for _ in $(seq 50); do
    x11 xwininfo -name Form1 >/dev/null 2>&1 || break
    sleep 0.1
  done
  spawn env DISPLAY=:0 "$work/$name" -x11 -maximized >"$work/program.log" 2>&1
  program_pid=$spawned
  state=""
  for _ in $(seq 50); do  # XWayland itself starts with the first client
    state=$(x11 xprop -name Form1 _NET_WM_STATE 2>/dev/null)
    case $state in *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ*) break ;; esac
    sleep 0.1
  done
  for _ in $(seq 50); do  # the window manager's answer: the maximised size
    size=$(size_of)
    width=${size%x*} height=${size#*x}
    [ "${width:-0}" -gt 442 ] && [ "${height:-0}" -gt 384 ] && break
    sleep 0.1
  done
  if [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT*_NET_WM_STATE_MAXIMIZED_HORZ* ]] &&
    [ "${width:-0}" -gt 442 ] && [ "${height:-0}" -gt 384 ]; then
    maximised=$((maximised + 1))
  else
    echo "start $start: not maximised ($size; $state)"
  fi
  if kill "$program_pid" 2>/dev/null; then
    wait "$program_pid" 2>/dev/null
  else
    wait "$program_pid"
    echo "start $start: the program had ended by itself ($?), saying:"
    tail -n 20 "$work/program.log"
  fi
  program_pid=""
done
echo "maximised in $maximised of 10 starts"
[ "$maximised" = 10 ]
