#!/usr/bin/env bash
# Every relative link in the project's Markdown files points at a file or a
# folder that exists: [text](path), ![alt](path), path#anchor alike. Links
# with a scheme (https:, mailto:) and links within the page (#anchor) are
# left alone.
#
#   tests/docs/check_links.sh [ROOT]
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"

broken=0 checked=0
while IFS= read -r -d '' page; do
  dir=$(dirname "$page")
  # The targets of inline links, one a line; a title after the path is cut.
  while IFS= read -r target; do
    target=${target%% *}
    target=${target%%#*}
    case $target in
      '' | *:*) continue ;;
    esac
    checked=$((checked + 1))
    if [ ! -e "$dir/$target" ]; then
      echo "$page: link to '$target' points at nothing" >&2
      broken=$((broken + 1))
    fi
  done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](\(.*\))$/\1/')
done < <(find . \( -name 'build*' -o -name node_modules -o -name .git -o -name dist \) -prune -o \
              -name '*.md' -type f -print0)

echo "$checked links checked, $broken broken"
[ "$broken" -eq 0 ]
