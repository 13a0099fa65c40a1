"""Typing into a real GTK entry (zenity), whole process, beside `xdotool type --delay 5` (both
pace at 5 ms a character, so 200 characters take at least 1000 ms; the rest is each tool's own
cost). What arrived is read back through the accessibility bus and counted.

- 200 ASCII characters, beside xdotool (and beside an earlier build: the pacing of text the keymap
  has stays what it was).
- 200 characters the keymap lacks (Greek and Cyrillic letters), beside xdotool and beside an
  earlier build.
- Four typers at once, 50 such characters each, into one entry: total time until the last one
  ends, and the characters delivered, beside the earlier build.

Measured with the window manager stopped: openbox rebinds all its keys on every keymap change
(about 0.35 s each on the loaded test machine), and every tool here changes the keymap for each
character the keymap lacks, so with openbox the desktop would take minutes to settle between
samples.

The earlier build is a build directory named by KESTLE_BASELINE_BUILD (for instance main's commit
built with `git archive <commit> | tar -x -C DIR && cmake -S DIR -B DIR/build -G Ninja && ninja -C
DIR/build kestle-mac kestle-desktop-x11`); without it those rows are left out.

Run after building: python3 bench/typing_bench.py [--quick]
"""

import collections
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from vdesk import program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_READER = os.path.join(HERE, "..", "tests", "desktop", "atspi_text.py")
SYSTEM_PYTHON = "/usr/bin/python3"

LACKING = [chr(c) for c in range(0x3B1, 0x3CA)] + [chr(c) for c in range(0x430, 0x450)]
ASCII_200 = ("The quick brown fox jumps over the lazy dog; THE QUICK BROWN FOX? 0123456789 "
             * 3)[:200]
TEXT_200 = "".join(LACKING[i % len(LACKING)] for i in range(200))
# Four typers, each with characters of its own, 50 each.
KEYMAP = {}  # the keymap each desktop began with, by display

PARALLEL = ["".join(LACKING[(k * 14 + i % 14) % len(LACKING)] for i in range(50))
            for k in range(4)]


def baseline_kestle():
    build = os.environ.get("KESTLE_BASELINE_BUILD")
    if not build:
        return None
    path = os.path.join(build, "bin", "kestle-mac")
    return path if os.path.exists(path) else None


def open_entry(desk):
    entry = desk.start(["zenity", "--entry", "--title", "bench"], capture=True)
    window = desk.window_of(entry.pid, timeout=60)
    desk.run(["xdotool", "windowfocus", "--sync", str(window)])
    desk.wait_for(lambda: desk.run(["xdotool", "getwindowfocus"]).stdout.strip()
                  == str(window).encode(), "focus")
    desk.wait_for(lambda: entry_text(desk, entry) is not None, "the entry on the bus")
    return entry


def entry_text(desk, entry):
    r = desk.run([SYSTEM_PYTHON, TEXT_READER, str(entry.pid)], timeout=30)
    texts = json.loads(r.stdout) if r.returncode == 0 else []
    return texts[0] if texts else None


def delivered(expected, got):
    """How many of the expected characters arrived (as a multiset)."""
    want, have = collections.Counter(expected), collections.Counter(got)
    return sum(min(n, have[ch]) for ch, n in want.items())


def run_typers(desk, argvs, counts, expected):
    """Starts the typers at once into a fresh entry; returns milliseconds until the last ended,
    and adds the characters delivered to `counts`."""
    entry = open_entry(desk)
    start = time.perf_counter()
    procs = [subprocess.Popen(argv, env=desk.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) for argv in argvs]
    for p in procs:
        p.wait(timeout=120)
    ms = (time.perf_counter() - start) * 1e3
    time.sleep(0.3)  # whatever the entry still had queued
    counts.append(delivered(expected, entry_text(desk, entry) or ""))
    desk.stop(entry)
    # A typer that lost characters may also have left keycodes mapped; every sample starts from
    # the keymap the desktop began with.
    keymap = desk.run(["xmodmap", "-pke"]).stdout
    if keymap != KEYMAP.setdefault(desk.env["DISPLAY"], keymap):
        desk.run(["xmodmap", "-"], input=KEYMAP[desk.env["DISPLAY"]])
    return ms


def note(counts, total):
    return f"{min(counts)}-{max(counts)} of {total} delivered" if counts else ""


def rows(desk, quick=False):
    with desk.without_window_manager():
        return measure(desk, quick)


def measure(desk, quick):
    runs = 3 if quick else 5
    KEYMAP[desk.env["DISPLAY"]] = desk.run(["xmodmap", "-pke"]).stdout
    ours = program("kestle-mac")
    earlier = baseline_kestle()
    out = []

    def typer(binary, text):
        return [binary, "type", "--text", text]

    # Text the keymap has, beside xdotool.
    ours_counts, xdo_counts = [], []
    a, b = benchlib.interleave(
        lambda: run_typers(desk, [typer(ours, ASCII_200)], ours_counts, ASCII_200),
        lambda: run_typers(desk, [["xdotool", "type", "--delay", "5", ASCII_200]], xdo_counts,
                           ASCII_200), runs)
    out.append(benchlib.Row(
        "type 200 ASCII chars, whole process", "ms", a, "xdotool type --delay 5", b,
        note=f"ours {note(ours_counts, 200)}; xdotool {note(xdo_counts, 200)}"))

    # Text the keymap has: the pacing stays what it was.
    if earlier:
        counts_new, counts_old = [], []
        a, b = benchlib.interleave(
            lambda: run_typers(desk, [typer(ours, ASCII_200)], counts_new, ASCII_200),
            lambda: run_typers(desk, [typer(earlier, ASCII_200)], counts_old, ASCII_200), runs)
        out.append(benchlib.Row(
            "type 200 ASCII chars, whole process", "ms", a, "earlier build", b,
            goal="pacing unchanged (5 ms a character: 1000 ms floor)",
            note=f"ours {note(counts_new, 200)}; earlier build {note(counts_old, 200)}"))

    # 200 characters the keymap lacks, beside the earlier build and beside xdotool.
    ours_counts, xdo_counts, old_counts = [], [], []
    mine = lambda: run_typers(desk, [typer(ours, TEXT_200)], ours_counts, TEXT_200)
    xdo = lambda: run_typers(desk, [["xdotool", "type", "--delay", "5", TEXT_200]], xdo_counts,
                             TEXT_200)
    a, b = benchlib.interleave(mine, xdo, runs)
    out.append(benchlib.Row(
        "type 200 chars the keymap lacks, whole process", "ms", a, "xdotool type --delay 5", b,
        note=f"ours {note(ours_counts, 200)}; xdotool {note(xdo_counts, 200)}"))
    if earlier:
        ours_counts.clear()
        old = lambda: run_typers(desk, [typer(earlier, TEXT_200)], old_counts, TEXT_200)
        a, b = benchlib.interleave(mine, old, runs)
        out.append(benchlib.Row(
            "type 200 chars the keymap lacks, whole process", "ms", a, "earlier build", b,
            note=f"ours {note(ours_counts, 200)}; earlier build {note(old_counts, 200)}"))

    # Four typers at once.
    if earlier:
        expected = "".join(PARALLEL)
        ours_counts, old_counts = [], []
        mine4 = lambda: run_typers(desk, [typer(ours, t) for t in PARALLEL], ours_counts,
                                   expected)
        old4 = lambda: run_typers(desk, [typer(earlier, t) for t in PARALLEL], old_counts,
                                  expected)
        a, b = benchlib.interleave(mine4, old4, runs)
        out.append(benchlib.Row(
            "4 typers at once x 50 chars the keymap lacks, total", "ms", a, "earlier build", b,
            note=f"ours {note(ours_counts, 200)}; earlier build {note(old_counts, 200)}"))
    return out


if __name__ == "__main__":
    benchlib.main(rows)
