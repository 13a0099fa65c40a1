#!/usr/bin/env bash
# Builds and runs every test: unit, process-level and end-to-end on a virtual desktop.
# With KESTLE_SANITIZE=1 the build uses AddressSanitizer (leak detection on) and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh
if [ "${KESTLE_SANITIZE:-0}" = 1 ]; then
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
cd "$dir"
ctest --output-on-failure -j2 "$@"
