#!/usr/bin/env bash
# The platform layer's rooms, lowest first: include/ and the files beside it (the seam), linux/
# (what the Linux modules share), atspi/ (the accessibility module), then the desktops (x11/,
# wayland/, gnome/, kde/), which may use every room below them but not each other; sim/ uses the
# seam only. Fails when a file includes from a room above its own or from a desktop beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
  case "$1" in
    include | seam) echo 0 ;;
    linux) echo 1 ;;
    atspi) echo 2 ;;
    x11 | wayland | gnome | kde) echo 3 ;;
    sim) echo 1 ;;
    *) echo 0 ;;
  esac
}
room_of() {  # platform/<room>/... ; files directly in platform/ are the seam
  local rest=${1#platform/}
  case "$rest" in */*) echo "${rest%%/*}" ;; *) echo seam ;; esac
}
status=0
while IFS= read -r file; do
  from=$(room_of "$file")
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    to=$(room_of "$target")
    if [ "$(rank "$to")" -gt "$(rank "$from")" ] ||
      { [ "$(rank "$to")" = 3 ] && [ "$to" != "$from" ]; } ||
      { [ "$from" = sim ] && [ "$to" != sim ] && [ "$to" != include ] && [ "$to" != seam ]; }; then
      echo "$file includes $target: from room $from up or across to room $to"
      status=1
    fi
  done < <(sed -n 's/^#include "\(platform\/[^"]*\)".*/\1/p' "$file" | sed 's#^platform/platform/#platform/include/platform/#')
done < <(git ls-files 'platform/*.h' 'platform/*.cpp')
exit $status
