"""Start-up: answers that need no desktop, as whole processes, beside /bin/true.

`kestle-mac help`, the usage error (no subcommand) and an unknown subcommand each start, write one
JSON object and exit; none needs the desktop, Unicode text or PNG, so none should pay for loading
them. Each is timed from spawn to exit (posix_spawn, output to /dev/null), interleaved with
/bin/true, the floor of starting any program. Goal: at most 1.5x /bin/true.

Run after building: python3 bench/startup_bench.py [--quick]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import Row  # noqa: E402
from vdesk import program  # noqa: E402

GOAL = 1.5


def rows(desk, quick=False):
    runs = 60 if quick else 150
    kestle = program("kestle-mac")
    true = "/bin/true"
    out = []
    for work, argv, status in (("kestle-mac help", [kestle, "help"], 0),
                               ("kestle-mac usage error (no subcommand)", [kestle], 2),
                               ("kestle-mac unknown subcommand", [kestle, "nope"], 2)):
        ours, theirs = benchlib.interleave(
            lambda: benchlib.spawn_ms(argv, desk.env, (status,)),
            lambda: benchlib.spawn_ms([true], desk.env), runs, warmup=5)
        row = Row(f"{work}, whole process", "ms", ours, "/bin/true", theirs,
                  goal=f"<= {GOAL}x /bin/true")
        row.holds = row.ratio() <= GOAL
        out.append(row)
    return out


if __name__ == "__main__":
    benchlib.main(rows)
