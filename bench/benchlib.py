"""Shared by the benchmarks: timing ours and a peer interleaved (A B A B ...), one row format for
every figure, and the table and JSON they are printed as.

A benchmark module under bench/ defines

    def rows(desk, quick=False):   # desk: a running vdesk.VirtualDesktop
        return [Row(...), ...]

and ends with `if __name__ == "__main__": benchlib.main(rows)`, so it runs alone on a private
virtual desktop of its own, or inside the one bench command beside all the others.
"""

import argparse
import json
import os
import statistics
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))


@dataclass
class Row:
    work: str                       # what was measured, e.g. "screenshot 1920x1080"
    unit: str                       # "ms", "el/s", "req/s", "bytes", ...
    ours: list                      # samples of our figure
    peer: str = ""                  # the peer's name; "" when there is none
    theirs: list = field(default_factory=list)  # the peer's samples, in the same unit
    goal: str = ""                  # the goal in words, e.g. "<= 0.25x scrot"
    holds: object = None            # True / False when the goal was checked, None otherwise
    note: str = ""                  # anything a reader needs (counts, sizes, what was missing)
    higher_is_better: bool = False  # True for rates (el/s, req/s)

    def ratio(self):
        """Ours over the peer's, by median; None without a peer."""
        if not self.ours or not self.theirs:
            return None
        theirs = statistics.median(self.theirs)
        return statistics.median(self.ours) / theirs if theirs else None


def timed(fn):
    """Seconds that fn() took, wall clock."""
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def spawn_ms(argv, env, statuses=(0,), stdin_path=None):
    """Milliseconds from starting `argv` to its exit, with as little of this process's own work in
    between as the language allows (posix_spawnp, output to /dev/null, input from `stdin_path`
    when given). An exit status outside `statuses` is an error: a benchmark must not time a
    program that failed."""
    quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    if stdin_path:
        quiet.append((os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0))
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=quiet)
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1e3
    code = os.waitstatus_to_exitcode(status)
    if code not in statuses:
        raise RuntimeError(f"{' '.join(argv)} exited with status {code}")
    return elapsed


def interleave(ours, peer, runs, warmup=1):
    """Runs ours() and peer() alternately, `runs` times each after `warmup` untimed rounds;
    each returns its own figure (or None to be timed in milliseconds). Returns both sample
    lists. peer may be None."""
    samples = round_robin([ours, peer] if peer else [ours], runs, warmup)
    return samples[0], (samples[1] if peer else [])


def round_robin(fns, runs, warmup=1):
    """Runs every function of `fns` in turn (A B C A B C ...), `runs` rounds after `warmup`
    untimed ones, so a busy machine weighs on all of them alike; each returns its own figure
    (or None to be timed in milliseconds). Returns one sample list per function."""
    def sample(fn):
        start = time.perf_counter()
        value = fn()
        return (time.perf_counter() - start) * 1e3 if value is None else value

    for _ in range(warmup):
        for fn in fns:
            fn()
    samples = [[] for _ in fns]
    for _ in range(runs):
        for fn, into in zip(fns, samples):
            into.append(sample(fn))
    return samples


def summary(samples):
    if not samples:
        return "-"
    med = statistics.median(samples)
    return f"{_num(med)} ({_num(min(samples))}-{_num(max(samples))})"


def _num(x):
    if abs(x) >= 100:
        return f"{x:,.0f}"
    if abs(x) >= 10:
        return f"{x:.1f}"
    return f"{x:.2f}"


def print_table(rows, out=sys.stdout):
    head = ["work", "unit", "ours median (min-max)", "peer", "peer median (min-max)", "ratio",
            "goal", "holds"]
    lines = [head]
    for r in rows:
        ratio = r.ratio()
        holds = {True: "yes", False: "NO", None: "-"}[r.holds]
        lines.append([r.work, r.unit, summary(r.ours), r.peer or "-", summary(r.theirs),
                      f"{ratio:.2f}x" if ratio is not None else "-", r.goal or "-", holds])
    widths = [max(len(line[i]) for line in lines) for i in range(len(head))]
    for n, line in enumerate(lines):
        print("  ".join(cell.ljust(w) for cell, w in zip(line, widths)).rstrip(), file=out)
        if n == 0:
            print("  ".join("-" * w for w in widths), file=out)
    notes = [f"- {r.work}: {r.note}" for r in rows if r.note]
    if notes:
        print("\n".join(notes), file=out)
    checked = [r for r in rows if r.holds is not None]
    if checked:
        failed = [r.work for r in checked if not r.holds]
        print(f"goals: {len(checked) - len(failed)} of {len(checked)} hold"
              + (f"; not held: {', '.join(failed)}" if failed else ""), file=out)


def to_json(rows):
    out = []
    for r in rows:
        entry = {"work": r.work, "unit": r.unit, "ours": r.ours, "peer": r.peer,
                 "theirs": r.theirs, "goal": r.goal, "holds": r.holds, "note": r.note}
        for name, samples in (("oursMedian", r.ours), ("theirsMedian", r.theirs)):
            if samples:
                entry[name] = statistics.median(samples)
        if r.ratio() is not None:
            entry["ratio"] = r.ratio()
        out.append(entry)
    return out


def main(rows_fn):
    """Runs one benchmark module alone: a private virtual desktop, its rows, the table."""
    from vdesk import VirtualDesktop

    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="fewer runs")
    parser.add_argument("--json", help="also write the figures as JSON to this path")
    args = parser.parse_args()
    with VirtualDesktop() as desk:
        rows = rows_fn(desk, quick=args.quick)
    print_table(rows)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(to_json(rows), f, indent=1)
