#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer with leak checks, UndefinedBehavior-
# Sanitizer) into build-fuzz/ and runs each for $FUZZ_SECONDS seconds (default 600), starting from
# its seed corpus in fuzz/corpus/. New inputs go to build-fuzz/corpus/, so the seeds stay as they
# are; a crash, a hang (an input taking over 10 s) or a leak stops a target and leaves its input
# in build-fuzz/artifacts/. Usage: bash fuzz/run.sh [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json_reader_fuzz request_line_fuzz arguments_fuzz host_request_fuzz)
cmake -S . -B build-fuzz -G Ninja -DKESTLE_FUZZ=ON -DKESTLE_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-fuzz "${targets[@]}" >/dev/null
mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/${target%_fuzz}
  corpus=build-fuzz/corpus/${target%_fuzz}
  mkdir -p "$corpus"
  # A target's dictionary of its input's tokens, when it has one.
  dict=()
  [ -f "fuzz/${target%_fuzz}.dict" ] && dict=(-dict="fuzz/${target%_fuzz}.dict")
  echo "== $target: $seconds s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/bin/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="build-fuzz/artifacts/$target-" 2>"build-fuzz/$target.log"; then
    echo "   FOUND: see build-fuzz/$target.log and build-fuzz/artifacts/"
    status=1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ *DONE)" \
    "build-fuzz/$target.log" | sed 's/^/   /' || true
done
exit $status
