#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it with the repo's .clang-format,
# and shows the offending lines. Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  # A copy without git: every source outside the build directories.
  find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) \
    -type f -print0
fi | xargs -0 clang-format --dry-run -Werror
