#!/usr/bin/env bash
# Builds and runs every test (unit, process-level and end-to-end on the virtual desktops) with
# AddressSanitizer (leak detection on) and UndefinedBehaviorSanitizer, in build-sanitize/.
# KESTLE_SANITIZE=0 uses the plain build in build/ instead. With --build-only it builds and stops,
# needing only what building needs; any other arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
if [ "$build_only" = 1 ]; then
  bash scripts/ensure_packages.sh scripts/build_packages.txt
else
  bash scripts/ensure_packages.sh
fi
if [ "${KESTLE_SANITIZE:-1}" = 1 ]; then
  dir=build-sanitize
  bash scripts/build.sh "$dir" -DKESTLE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  # Only leaks inside system libraries may be suppressed, each with its reason in the file.
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  bash scripts/build.sh "$dir"
fi
[ "$build_only" = 1 ] && exit 0
cd "$dir"
ctest --output-on-failure -j2 "$@"
