#!/usr/bin/env bash
# The program's own Wayland window under KWin, nested in a virtual X server
# (see kwin_test.py), as an unprivileged user with a session bus of its own.
# Debian 13; skipped (77) where KWin is not installed.
#
#   kwin_test.sh PARABOLA_FRAMES STEP_PROGRAM
set -uo pipefail
frames=$1 stepping=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v kwin_wayland >/dev/null || { echo "skipped: no KWin"; exit 77; }

files=("$frames" "$stepping" "$here/pictures.py" "$here/window_checks.py" "$here/../linux/freetype_loads.py"
       "$here/kwin_test.py" "$here/../wayland/compare.mjs")
source "$here/session.sh"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${shots[@]}" "${sanitizers[@]}" \
  dbus-run-session -- python3 "$work/kwin_test.py" "$work" "$work/$(basename "$frames")" \
  "$work/$(basename "$stepping")" "$work/compare.mjs"
finish $? "$work/kwin.log"
