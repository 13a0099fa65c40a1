#!/usr/bin/env bash
# Lets the programs of a build use what KWin (KDE Plasma on Wayland) hands only to programs it
# knows: its fake input (synthesised keys and pointer), the lock states of the keyboard, and its
# screenshots. KWin knows a program by a desktop entry whose Exec is the program's absolute path
# and which names those interfaces. This writes one hidden entry per program of the build into
# $XDG_DATA_HOME/applications (~/.local/share/applications by default) and rebuilds KDE's service
# cache (kbuildsycoca5), which KWin reads. Run it as the desktop's user, and again after the build
# moves; --remove takes the entries away again.
#
#   bash scripts/kde_authorize.sh [--remove] [BUILD_DIR]      (default: build/)
set -euo pipefail
remove=0
if [ "${1:-}" = --remove ]; then
  remove=1
  shift
fi
build=${1:-$(dirname "$0")/../build}
build=$(cd "$build" && pwd -P)
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$apps"

# The programs that ask KWin for input or pixels, with what each asks for.
input=org_kde_kwin_fake_input,org_kde_kwin_keystate
screen=org.kde.KWin.ScreenShot2
programs=(
  "bin/kestle-mac|$input|$screen"
  "VellocHost.app/Contents/MacOS/velloc-helper|$input|$screen"
  "VellocHost.app/Contents/MacOS/access-probe|$input|$screen"
  "VellocHost.app/Contents/MacOS/VellocHost|$input|$screen"
  "VellocHost.app/Contents/MacOS/frame-grabber||$screen"
)

written=0
for entry in "${programs[@]}"; do
  IFS='|' read -r relative interfaces services <<<"$entry"
  path=$build/$relative
  [ -x "$path" ] || continue
  case "$path" in
    *$'\n'* | *$'\r'*)
      echo "kde_authorize: $path has a line break in its name; KWin cannot be told of it" >&2
      exit 1
      ;;
  esac
  # One entry per program and place, so several builds can be authorised side by side.
  name=kestle-$(basename "$path")-$(printf '%s' "$path" | sha256sum | cut -c1-12).desktop
  if [ "$remove" = 1 ]; then
    rm -f "$apps/$name"
    continue
  fi
  {
    echo "[Desktop Entry]"
    echo "Type=Application"
    echo "Name=$(basename "$path") (kestle)"
    echo "Comment=Lets this program synthesise input and capture the screen on KDE Plasma"
    # KWin compares the whole Exec value with the program's path: no quoting, only the
    # backslash escaped as desktop entries escape it.
    echo "Exec=${path//\\/\\\\}"
    echo "NoDisplay=true"
    [ -n "$interfaces" ] && echo "X-KDE-Wayland-Interfaces=$interfaces"
    [ -n "$services" ] && echo "X-KDE-DBUS-Restricted-Interfaces=$services"
  } >"$apps/$name.tmp"
  mv "$apps/$name.tmp" "$apps/$name"
  written=$((written + 1))
done

if [ "$remove" = 0 ] && [ "$written" = 0 ]; then
  echo "kde_authorize: no built programs in $build (build them first: bash scripts/build.sh)" >&2
  exit 1
fi
if ! command -v kbuildsycoca5 >/dev/null; then
  echo "kde_authorize: the entries are in $apps, but kbuildsycoca5 is not installed to rebuild" \
    "KDE's service cache; KWin sees them once the cache is rebuilt" >&2
  exit 1
fi
kbuildsycoca5 >/dev/null 2>&1
[ "$remove" = 1 ] || echo "kde_authorize: $written programs of $build authorised for KWin in $apps"
