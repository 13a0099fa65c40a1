#!/usr/bin/env bash
# Every benchmark beside its peer, in one table: builds the programs in Release (into build-release/,
# only what changed), starts one private virtual desktop and runs each measurement interleaved with
# its peer. Installs nothing: a missing build package stops it, a missing peer is named (with how
# to install it) and its rows say so.
#
#   bash scripts/bench.sh [--quick] [--json PATH] [--only MODULE,...]   (modules: bench/run_all.py)
set -euo pipefail
cd "$(dirname "$0")/.."

args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) args+=(--quick) ;;
    --json)
      [ $# -ge 2 ] || { echo "--json needs a path" >&2; exit 2; }
      args+=(--json "$(realpath -m "$2")")
      shift ;;
    --only)
      [ $# -ge 2 ] || { echo "--only needs module names" >&2; exit 2; }
      args+=(--only "$2")
      shift ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (usage: bash scripts/bench.sh [--quick] [--json PATH] [--only MODULE,...])" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/ensure_packages.sh --check
if ! peers=$(bash scripts/ensure_packages.sh --check scripts/bench_packages.txt 2>&1); then
  echo "${peers/missing Debian packages/missing peers}" >&2
  echo "(their rows are left out or say so; scripts/bench_packages.txt lists every peer)" >&2
fi

dir=build-release
echo "bench: building in Release into $dir/ ..." >&2
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DKESTLE_TESTS=OFF >&2
KESTLE_BUILD_DIR="$PWD/$dir" python3 bench/run_all.py "${args[@]}"
