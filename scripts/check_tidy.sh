#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over the sources of a configured build's
# compile_commands.json: usage check_tidy.sh [BUILD_DIR [TOP_DIR...]]. BUILD_DIR defaults to build/
# (configured first when it has no compile_commands.json); the TOP_DIRs (default: all of ours)
# choose which sources. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
tops=("$@")
[ ${#tops[@]} -gt 0 ] || tops=(bench capture common fuzz native platform tests velloc)
if ! command -v run-clang-tidy >/dev/null; then
  echo "run-clang-tidy is missing: install the Debian package clang-tidy" >&2
  exit 1
fi
[ -f "$dir/compile_commands.json" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
pattern="$PWD/($(IFS='|'; echo "${tops[*]}"))/"
# The commands are GCC's: clang does not know all of its warning flags, and the warnings clang
# would add are not this check's business (GCC's own, as errors, are the build's). The output keeps
# the findings only, without colours.
run-clang-tidy -p "$dir" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-error "$pattern" 2>&1 |
  sed -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy-[0-9]* /d' -e '/^[0-9]* warnings\{0,1\} generated\.$/d'
