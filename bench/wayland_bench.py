"""The Wayland desktop beside the X11 one and beside the Wayland tools users know.

On a headless sway session and an Xvfb + openbox session side by side on this machine:
- "type" of 200 characters into a real GTK entry: kestle-mac on Wayland beside wtype (paced alike,
  5 ms a character) and beside kestle-mac on X11; whole process, and whether the entry got exactly
  the text.
- "screenshot" of a 1920x1080 output: kestle-mac on Wayland beside grim and beside kestle-mac on
  X11 (a 1920x1080 screen); whole process.
- "windows" with 50 open windows (GTK windows of one process): kestle-mac on Wayland beside
  kestle-mac on X11 and beside `swaymsg -t get_tree`.
Run by scripts/bench.sh, the X11 side is the shared 1920x1080 desktop; alone, an Xvfb of its own.
Samples are interleaved (ours, peer, ours, peer...), so a busy machine weighs on both alike.

    python3 bench/wayland_bench.py [--quick] [--json out.json]     (build first)
"""

import contextlib
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import benchlib
from benchlib import Row, interleave
from vdesk import VirtualDesktop, program

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the one with PyGObject
TEXT = ("Grüße aus Köln: ÄÖÜ äöü ß — naïve café, Ωμέγα ✓ 日本語 " * 8)[:200]
WINDOWS = 50


def typing(desk, argv_for):
    """A sample function that types TEXT into a fresh entry and returns the milliseconds the
    typing program took; the list beside it records whether the entry got exactly the text."""
    exact = []

    def run():
        entry = desk.start(["zenity", "--entry", "--title", "bench"], capture=True)
        try:
            window = desk.window_of(entry.pid, timeout=60)
        except TimeoutError:
            desk.stop(entry)
            raise RuntimeError(f"no entry appeared on {desk.desktop}")
        desk.wait_for(lambda: desk.focused_window() == window, "the entry's focus")
        start = time.perf_counter()
        desk.run(argv_for(TEXT))
        elapsed = (time.perf_counter() - start) * 1e3
        desk.run([program("kestle-mac"), "keypress", "--combo", "return"])
        try:
            out, _ = entry.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            out = b""
        desk.stop(entry)
        exact.append(out.decode("utf-8", "replace") == TEXT + "\n")
        return elapsed
    return run, exact


def kestle_type(text):
    return [program("kestle-mac"), "type", "--text", text]


def type_rows(wayland, x11, runs):
    ours, ours_exact = typing(wayland, kestle_type)
    peer, peer_exact = typing(wayland, lambda text: ["wtype", "-d", "5", text])
    a, b = interleave(ours, peer, runs, warmup=0)
    on_x11, x11_exact = typing(x11, kestle_type)
    c, d = interleave(on_x11, ours, runs, warmup=0)
    exact = lambda flags: f"{sum(flags)}/{len(flags)}"  # noqa: E731
    return [
        Row("type 200 characters (Wayland)", "ms", a, "wtype -d 5", b, "<= 1.0x wtype",
            holds(a, b), f"exact text: ours {exact(ours_exact)}, wtype "
            f"{exact(peer_exact)}; both pace 5 ms a character (floor 1000 ms)"),
        Row("type 200 characters (Wayland vs X11)", "ms", d, "kestle-mac on X11", c,
            "<= 1.0x X11", holds(d, c), f"exact text on X11: {exact(x11_exact)}"),
    ]


def holds(ours, theirs):
    """Whether our median is no higher than theirs."""
    return statistics.median(ours) <= statistics.median(theirs)


def screenshot_rows(wayland, x11, runs, work):
    out = lambda name: os.path.join(work, name + ".png")  # noqa: E731
    # Each sample function returns None: interleave times it.
    ours = lambda: wayland.run([program("kestle-mac"), "screenshot", "-o", out("wayland")]) and None  # noqa: E731,E501
    grim = lambda: wayland.run(["grim", out("grim")]) and None  # noqa: E731
    on_x11 = lambda: x11.run([program("kestle-mac"), "screenshot", "-o", out("x11")]) and None  # noqa: E731,E501
    a, b = interleave(ours, grim, runs)
    c, d = interleave(on_x11, ours, runs)
    sizes = {name: os.path.getsize(out(name)) for name in ("wayland", "grim", "x11")}
    return [
        Row("screenshot 1920x1080 (Wayland)", "ms", a, "grim", b, "<= 1.0x grim",
            holds(a, b), f"PNG bytes: ours {sizes['wayland']:,}, grim "
            f"{sizes['grim']:,} (grim compresses with zlib at level 6, ours with libdeflate at level 2)"),
        Row("screenshot 1920x1080 (Wayland vs X11)", "ms", d, "kestle-mac on X11", c,
            "<= 1.0x X11", holds(d, c), f"PNG bytes on X11: {sizes['x11']:,}"),
    ]


def open_windows(desk):
    p = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, "gtk_windows.py"), str(WINDOWS)],
                         env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    desk.procs.append(p)
    p.stdout.readline()
    desk.wait_for(lambda: len(desk.kestle("windows", "--on-screen-only", "false")[1]["windows"])
                  >= WINDOWS, "the windows", 120)
    return p


def windows_rows(wayland, x11, runs):
    opened = [(desk, open_windows(desk)) for desk in (wayland, x11)]
    argv = [program("kestle-mac"), "windows", "--on-screen-only", "false"]
    listed = len(wayland.kestle(*argv[1:])[1]["windows"])
    ours = lambda: wayland.run(argv) and None  # noqa: E731
    tree = lambda: wayland.run(["swaymsg", "-t", "get_tree"]) and None  # noqa: E731
    on_x11 = lambda: x11.run(argv) and None  # noqa: E731
    a, b = interleave(ours, on_x11, runs)
    c, d = interleave(ours, tree, runs)
    for desk, windows in opened:  # the X11 desktop may be shared with other benchmarks
        desk.stop(windows)
    return [
        Row(f"windows, {WINDOWS} windows (Wayland vs X11)", "ms", a, "kestle-mac on X11", b,
            "<= 1.0x X11", holds(a, b), f"{listed} listed on Wayland"),
        Row(f"windows, {WINDOWS} windows (Wayland)", "ms", c, "swaymsg -t get_tree", d,
            note="swaymsg only prints sway's tree; ours reads it and shapes every entry"),
    ]


def rows(desk=None, quick=False):
    """The rows, on a headless sway of their own beside `desk` when that is an X11 desktop of
    1920x1080 (so the screenshots compare like with like), else beside an Xvfb of their own."""
    runs = 3 if quick else 9
    work = tempfile.mkdtemp(prefix="kestle-bench-")
    try:
        with contextlib.ExitStack() as stack:
            wayland = stack.enter_context(VirtualDesktop(1920, 1080, desktop="wayland"))
            x11 = desk
            if x11 is None or x11.desktop != "x11" or (x11.width, x11.height) != (1920, 1080):
                x11 = stack.enter_context(VirtualDesktop(1920, 1080))
            out = type_rows(wayland, x11, max(3, runs // 3))
            # Something to capture; its animations keep both desktops busy, so it runs for the
            # screenshots alone.
            factories = [d.start(["gtk3-widget-factory"]) for d in (wayland, x11)]
            for d, app in zip((wayland, x11), factories):
                d.window_of(app.pid, timeout=60)
            out += screenshot_rows(wayland, x11, runs, work)
            for d, app in zip((wayland, x11), factories):
                d.stop(app)
            out += windows_rows(wayland, x11, runs)
            return out
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    benchlib.main(rows)
