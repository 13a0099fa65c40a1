#!/usr/bin/env bash
# Builds, starts a private virtual desktop and shows the programs working on real applications.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/ensure_packages.sh
bash scripts/build.sh build >/dev/null
exec python3 scripts/demo.py "$@"
