#!/usr/bin/env bash
# Orca, the screen reader, against the real program, inside a session bus
# with at-spi2-core's (dbus-run-session) on the X display in DISPLAY:
# started before the program, Orca turns assistive technologies on itself
# (ScreenReaderEnabled); once the program's window gets the keyboard, Orca
# says the window's title and the button, as its debug log shows (speech
# itself is off: a machine without sound cannot play it).
#
#   orca_session.sh PROGRAM WORK
set -uo pipefail
program=$1 work=$2
log=$work/orca-debug.out
said() { grep -Eq "SPEECH OUTPUT: '$1" "$log" 2>/dev/null; }
within() {  # within TENTHS COMMAND...: the command holds within that many tenths of a second
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}
failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

rm -rf "$log" "$work/orca-data"
# Orca runs the customizations in its preferences (its folder in
# XDG_DATA_HOME): there, its debug log is made to write each line at once
# (Orca 43 and 48 keep them in a buffer; Orca 51 writes lines already), so
# that the test can wait for what it says.
mkdir -p "$work/orca-data/orca"
cat >"$work/orca-data/orca/orca-customizations.py" <<'PYTHON'
import orca.debug as _debug
if getattr(_debug, 'debugFile', None) is not None and _debug.debugFile.line_buffering is False:
    _debug.debugFile.flush()
    _debug.debugFile = open(_debug.debugFile.name, 'a', buffering=1)
PYTHON
# Speech off where Orca has the option (Orca 51 has none; it speaks to
# speech-dispatcher's dummy output then, and logs the same).
quiet=()
orca --help 2>/dev/null | grep -q -- '--disable' && quiet=(--disable speech)
XDG_DATA_HOME="$work/orca-data" GSETTINGS_BACKEND=memory orca --replace "${quiet[@]}" --debug-file "$log" \
  >"$work/orca.log" 2>&1 &
orca=$!
# Ready once it listens for focus changes.
check "Orca runs and listens for focus events" \
  within 300 grep -qs 'registering listener for: object:state-changed:focused' "$log"
"$program" >"$work/orca-program.log" 2>&1 &
program_pid=$!
xdotool search --sync --name '^Form1$' >/dev/null
# Once the program has loaded its adapter (Orca's ScreenReaderEnabled
# told it to), the keyboard elsewhere and back on the window: a focus
# change Orca hears whenever the window was first focused.
check "the program loads its adapter for Orca" \
  within 100 grep -q /accessibility.so "/proc/$program_pid/maps"
xdotool search --sync --name '^other$' windowfocus --sync
xdotool search --name '^Form1$' windowfocus --sync
# (Orca 43 and 48 say the window's role, "frame"; Orca 51 the title alone.)
check "Orca says the window's title (\"Form1\")" within 100 said "Form1( frame)?\.?'"
# (Orca 43 names the role "push button", Orca 48 and 51 "button".)
check "and the focused button (\"рисовать push button\")" within 100 said "рисовать (push )?button"
kill "$program_pid" "$orca" 2>/dev/null
wait "$program_pid" 2>/dev/null
# Orca 48 may linger after SIGTERM; what it says is read already.
within 50 bash -c "! kill -0 $orca 2>/dev/null" || kill -KILL "$orca" 2>/dev/null
wait "$orca" 2>/dev/null
[ "$failures" = 0 ] || { grep "SPEECH OUTPUT" "$log"; tail -5 "$work/orca.log"; }
exit "$failures"
