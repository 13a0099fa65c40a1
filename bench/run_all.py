"""Every benchmark beside its peer, on one private virtual desktop, in one table.

    python3 bench/run_all.py [--quick] [--json PATH]

scripts/bench.sh builds the programs in Release first and runs this with KESTLE_BUILD_DIR set. Each
module's rows() measures on the shared desktop; a module that fails leaves a row saying why, the
others still run, and the exit status is then 1. Progress goes to standard error, the table to
standard output.
"""

import argparse
import importlib
import json
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from vdesk import VirtualDesktop  # noqa: E402

# In the order they run. Typing comes last: it pauses the window manager.
MODULES = [
    "startup_bench",
    "screenshot_bench",
    "a11y_find_bench",
    "traversal_bench",
    "placement_bench",
    "windows_bench",
    "host_bench",
    "tap_bench",
    "traversal_memory_bench",
    "everyday_bench",
    "wayland_bench",
    "gnome_bench",
    "kde_bench",
    "typing_bench",
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer runs: a short form")
    parser.add_argument("--json", help="also write the figures as JSON to this path")
    parser.add_argument("--only", help="run only these modules, comma-separated (e.g. tap_bench)")
    args = parser.parse_args()
    modules = args.only.split(",") if args.only else MODULES
    unknown = [m for m in modules if m not in MODULES]
    if unknown:
        parser.error(f"unknown module: {', '.join(unknown)} (known: {', '.join(MODULES)})")

    rows, failed = [], []
    begun = time.monotonic()
    with VirtualDesktop(1920, 1080) as desk:
        for name in modules:
            print(f"bench: {name} ...", file=sys.stderr, flush=True)
            start = time.monotonic()
            try:
                rows += importlib.import_module(name).rows(desk, quick=args.quick)
            except Exception as error:  # one module's failure leaves the others their figures
                traceback.print_exc()
                failed.append(name)
                rows.append(benchlib.Row(name, "-", [], note=f"failed: {error}"))
            print(f"bench: {name} took {time.monotonic() - start:.0f} s", file=sys.stderr,
                  flush=True)
    print(f"bench: all took {time.monotonic() - begun:.0f} s", file=sys.stderr)

    benchlib.print_table(rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(benchlib.to_json(rows), f, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
