#!/usr/bin/env bash
# Installs kestle's GNOME Shell extension for the user who runs it (never as root for someone
# else): copies the built extension in the form the running shell loads (GNOME 43-44: imports.*
# scripts; 45 and later: ES modules) into ~/.local/share/gnome-shell/extensions and enables it.
#
# usage: bash scripts/install-gnome-extension.sh [BUILD_DIR]    (default: build)
#
# GNOME Shell on Wayland reads newly installed extensions only when it starts: log out and back in
# once after the first install. Then `gnome-extensions info kestle@kestle.dev` says "State:
# ACTIVE" (43: "ENABLED"), and `kestle-mac permissions` reports inputMonitoring "granted".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
uuid=kestle@kestle.dev
version=$(gnome-shell --version 2>/dev/null | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ -z "$version" ]; then
  echo "gnome-shell is not installed: there is nothing to install the extension into" >&2
  exit 1
fi
if [ "$version" -lt 43 ]; then
  echo "GNOME Shell $version is older than 43, the first version the extension supports" >&2
  exit 1
fi
form=legacy
[ "$version" -ge 45 ] && form=module
source="$build/share/gnome-shell-extension/$form/$uuid"
if [ ! -f "$source/extension.js" ]; then
  echo "the extension is not built: run bash scripts/build.sh first ($source is missing)" >&2
  exit 1
fi
target="${XDG_DATA_HOME:-$HOME/.local/share}/gnome-shell/extensions/$uuid"
mkdir -p "$target"
cp "$source/metadata.json" "$source/extension.js" "$target/"
echo "installed $uuid for GNOME Shell $version into $target"

# Enabled in the user's settings; a running shell that already knows the extension turns it on
# at once, otherwise it does at the next login.
if gnome-extensions enable "$uuid" 2>/dev/null; then
  echo "enabled: gnome-extensions info $uuid shows its state"
elif command -v gsettings >/dev/null; then
  current=$(gsettings get org.gnome.shell enabled-extensions)
  case "$current" in
    *"'$uuid'"*) ;;
    "@as []") gsettings set org.gnome.shell enabled-extensions "['$uuid']" ;;
    *) gsettings set org.gnome.shell enabled-extensions "${current%]}, '$uuid']" ;;
  esac
  echo "enabled in the settings; log out and back in once for GNOME Shell to load it"
else
  echo "neither gnome-extensions nor gsettings is available: enable $uuid in the Extensions app" >&2
fi
