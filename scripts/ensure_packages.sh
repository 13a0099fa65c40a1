#!/usr/bin/env bash
# Installs the Debian packages of the given lists (default: what building needs and what the tests
# run, scripts/build_packages.txt and scripts/packages.txt) that this machine
# lacks. As root it runs apt-get itself; otherwise it says what to run and fails. With --check first
# it installs nothing, as anyone: it names what is missing and how to install it, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=(scripts/build_packages.txt scripts/packages.txt)

missing=()
for pkg in $(grep -h -v '^#' "${lists[@]}"); do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$check" = 1 ] || [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them as root: apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing ${#missing[@]} Debian packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
