"""Benchmarks of "type" and "windows" on a private virtual desktop, beside their usual peers.

- "type" of 200 characters into a real GTK entry, beside `xdotool type --delay 5` of the same
  text: total wall time per run (process start included). Both pace at 5 ms per character, so
  1000 ms is the floor; the rest is each tool's own overhead. Whether the field received exactly
  the text is printed too.
- "windows" with 50 open windows, beside `wmctrl -lG`: wall time per run.

Run after building: python3 bench/bench_input_windows.py [windows] [type]
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from vdesk import VirtualDesktop, program  # noqa: E402

ASCII_TEXT = ("The quick brown fox jumps over the lazy dog; THE QUICK BROWN FOX? 0123456789 " * 3)[:200]
MIXED_TEXT = ("Caf\u00e9 cr\u00e8me \u00fcber \u03a9 \u2713 " * 10)[:200]


def timed(desk, argv):
    start = time.perf_counter()
    r = desk.run(argv)
    return (time.perf_counter() - start) * 1000, r


def type_run(desk, argv_for, text):
    """Types into a fresh entry; returns (milliseconds, whether the entry got exactly the text)."""
    entry = desk.start(["zenity", "--entry", "--title", "bench"], capture=True)
    window = desk.window_of(entry.pid, timeout=60)
    desk.wait_for(lambda: desk.run(["xdotool", "getwindowfocus"]).stdout.strip()
                  == str(window).encode(), "focus")
    ms, _ = timed(desk, argv_for(text))
    desk.run([program("kestle-mac"), "keypress", "--combo", "return"])
    try:
        out, _ = entry.communicate(timeout=10)
    except subprocess.TimeoutExpired:  # the peer's keys left the dialog open
        out = b""
    desk.stop(entry)
    return ms, out.decode("utf-8", "replace") == text + "\n"


def bench_type(desk, runs=3):
    ours = lambda text: [program("kestle-mac"), "type", "--text", text]
    peer = lambda text: ["xdotool", "type", "--delay", "5", text]
    print("type, 200 characters into a GTK entry (floor: 200 x 5 ms = 1000 ms)")
    for label, text in (("ASCII", ASCII_TEXT), ("accents, Greek, check marks", MIXED_TEXT)):
        assert len(text) == 200
        for name, argv_for in (("kestle-mac type", ours), ("xdotool type --delay 5", peer)):
            results = [type_run(desk, argv_for, text) for _ in range(runs)]
            times = [ms for ms, _ in results]
            exact = sum(ok for _, ok in results)
            print(f"  {label:30s} {name:24s} median {statistics.median(times):7.1f} ms"
                  f"  (min {min(times):7.1f})  exact text {exact}/{runs}")


def bench_windows(desk, count=50, runs=20):
    helper = desk.start_with_stdin([sys.executable, os.path.join(HERE, "many_windows.py"),
                                    str(count)])
    helper.stdout.readline()
    desk.wait_for(lambda: len(desk.kestle("windows")[1]["windows"]) >= count, "the windows", 60)
    listed = len(desk.kestle("windows")[1]["windows"])
    print(f"windows, {count} open windows ({listed} listed by kestle-mac)")
    for name, argv in (("kestle-mac windows", [program("kestle-mac"), "windows"]),
                       ("wmctrl -lG", ["wmctrl", "-lG"])):
        times = [timed(desk, argv)[0] for _ in range(runs)]
        print(f"  {name:24s} median {statistics.median(times):6.1f} ms  (min {min(times):6.1f})")
    helper.stdin.close()
    desk.stop(helper)


def main():
    with VirtualDesktop() as desk:
        # A helper kept alive through its standard input.
        def start_with_stdin(argv):
            p = subprocess.Popen(argv, env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
            desk.procs.append(p)
            return p
        desk.start_with_stdin = start_with_stdin
        parts = sys.argv[1:] or ["windows", "type"]
        if "windows" in parts:
            bench_windows(desk)
        if "type" in parts:
            bench_type(desk)


if __name__ == "__main__":
    main()
