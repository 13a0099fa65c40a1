#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over every source of a configured build's
# compile_commands.json (build/, or $1; configured first when it has none). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/compile_commands.json" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
# The commands are GCC's: clang does not know all of its warning flags, and the warnings clang
# would add are not this check's business (GCC's own, as errors, are the build's).
run-clang-tidy -p "$dir" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-error "$PWD/(bench|common|fuzz|native|platform|tests|velloc)/" 2>&1 |
  sed -e 's/\x1b\[[0-9;]*m//g' -e '/^clang-tidy-[0-9]* /d' -e '/^[0-9]* warnings\{0,1\} generated\.$/d'
