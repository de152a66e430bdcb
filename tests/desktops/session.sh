# What the desktop tests' scripts share, sourced by them: a folder `work`
# (gone at exit) with a HOME and an XDG_RUNTIME_DIR of its own and the
# files named in `files` copied in (the first one's backends beside them,
# for the programs to load); `sanitizers`, the sanitizers' settings
# for the program (tests/sanitizer_settings.sh); `as_user`, the unprivileged user the
# session runs as where the tests run as root; `shots`, the environment
# that keeps pictures where PARABOLA_SCREENSHOTS says; `finish CODE LOG`,
# which brings the pictures out, shows the log's end on failure and exits.
work=$(mktemp -d "/tmp/parabola-$(basename "$0" .sh).XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" "$work/shots"
chmod 700 "$work/run"
cp "${files[@]}" "$work/"
cp -r "$(dirname "${files[0]}")/backends" "$work/"
source "$(dirname "${BASH_SOURCE[0]}")/../sanitizer_settings.sh"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
shots=()
[ -n "${PARABOLA_SCREENSHOTS:-}" ] && shots=(PARABOLA_SCREENSHOTS="$work/shots")

finish() {
  if [ -n "${PARABOLA_SCREENSHOTS:-}" ]; then
    mkdir -p "$PARABOLA_SCREENSHOTS"
    cp "$work"/shots/*.png "$PARABOLA_SCREENSHOTS"/ 2>/dev/null
  fi
  [ "$1" = 0 ] || tail -30 "$2" 2>/dev/null
  exit "$1"
}
