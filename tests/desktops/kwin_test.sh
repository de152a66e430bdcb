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

work=$(mktemp -d /tmp/parabola-kwin.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" "$work/shots"
chmod 700 "$work/run"
cp "$frames" "$stepping" "$here/pictures.py" "$here/window_checks.py" "$here/kwin_test.py" \
  "$here/../wayland/compare.mjs" "$work/"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# PARABOLA_SCREENSHOTS=FOLDER keeps a picture of each scale there.
shots=()
if [ -n "${PARABOLA_SCREENSHOTS:-}" ]; then
  shots=(PARABOLA_SCREENSHOTS="$work/shots")
fi
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${shots[@]}" \
  dbus-run-session -- python3 "$work/kwin_test.py" "$work" "$work/$(basename "$frames")" \
  "$work/$(basename "$stepping")" "$work/compare.mjs"
code=$?
[ -n "${PARABOLA_SCREENSHOTS:-}" ] && mkdir -p "$PARABOLA_SCREENSHOTS" && cp "$work"/shots/*.png "$PARABOLA_SCREENSHOTS"/ 2>/dev/null
[ "$code" = 0 ] || tail -30 "$work/kwin.log" 2>/dev/null
exit "$code"
