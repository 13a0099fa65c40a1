"""The KDE desktop beside the X11 one.

On a headless KWin session and an Xvfb + openbox session side by side on this machine:
- "type" of 200 characters into a real GTK entry (the text of wayland_bench.py: accented letters,
  Greek, CJK, a dash and a check mark, so on KWin most of it is pasted); whole process, and
  whether the entry got exactly the text.
- "screenshot" of a 1920x1080 output, whole process.
- "windows" with 50 open windows (GTK windows of one process).
Each figure beside kestle-mac on X11, measured interleaved (ours, X11, ours, X11...), so a busy
machine weighs on both alike. Run by scripts/bench.sh, the X11 side is the shared 1920x1080
desktop; alone, an Xvfb of its own.

    python3 bench/kde_bench.py [--quick] [--json out.json]     (build first)
"""

import contextlib
import os
import shutil
import statistics
import subprocess
import tempfile

import benchlib
from benchlib import Row, interleave
from vdesk import VirtualDesktop, program
from wayland_bench import HERE, SYSTEM_PYTHON, WINDOWS, holds, kestle_type, typing


def type_rows(kde, x11, runs):
    ours, ours_exact = typing(kde, kestle_type)
    on_x11, x11_exact = typing(x11, kestle_type)
    a, b = interleave(ours, on_x11, runs, warmup=0)
    exact = lambda flags: f"{sum(flags)}/{len(flags)}"  # noqa: E731
    return [Row("type 200 characters (KDE vs X11)", "ms", a, "kestle-mac on X11", b,
                "<= 1.0x X11", holds(a, b),
                f"exact text: KDE {exact(ours_exact)}, X11 {exact(x11_exact)}")]


def screenshot_rows(kde, x11, runs, work):
    out = lambda name: os.path.join(work, name + ".png")  # noqa: E731
    ours = lambda: kde.run([program("kestle-mac"), "screenshot", "-o", out("kde")]) and None  # noqa: E731,E501
    on_x11 = lambda: x11.run([program("kestle-mac"), "screenshot", "-o", out("x11")]) and None  # noqa: E731,E501
    a, b = interleave(ours, on_x11, runs)
    sizes = {name: os.path.getsize(out(name)) for name in ("kde", "x11")}
    return [Row("screenshot 1920x1080 (KDE vs X11)", "ms", a, "kestle-mac on X11", b,
                "<= 1.5x X11", statistics.median(a) <= 1.5 * statistics.median(b),
                f"PNG bytes: KDE {sizes['kde']:,}, X11 {sizes['x11']:,}")]


def open_windows(desk):
    p = desk.popen([SYSTEM_PYTHON, os.path.join(HERE, "gtk_windows.py"), str(WINDOWS)],
                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                   start_new_session=True)
    desk.procs.append(p)
    p.stdout.readline()
    desk.wait_for(lambda: len(desk.kestle("windows", "--on-screen-only", "false")[1]["windows"])
                  >= WINDOWS, "the windows", 120)
    return p


def windows_rows(kde, x11, runs):
    opened = [(desk, open_windows(desk)) for desk in (kde, x11)]
    argv = [program("kestle-mac"), "windows", "--on-screen-only", "false"]
    listed = len(kde.kestle(*argv[1:])[1]["windows"])
    ours = lambda: kde.run(argv) and None  # noqa: E731
    on_x11 = lambda: x11.run(argv) and None  # noqa: E731
    a, b = interleave(ours, on_x11, runs)
    for desk, windows in opened:  # the X11 desktop may be shared with other benchmarks
        desk.stop(windows)
    return [Row(f"windows, {WINDOWS} windows (KDE vs X11)", "ms", a, "kestle-mac on X11", b,
                "<= 1.0x X11", holds(a, b), f"{listed} listed on KDE")]


def rows(desk=None, quick=False):
    """The rows, on a headless KWin of their own beside `desk` when that is an X11 desktop of
    1920x1080 (so the screenshots compare like with like), else beside an Xvfb of their own."""
    runs = 3 if quick else 9
    work = tempfile.mkdtemp(prefix="kestle-bench-")
    try:
        with contextlib.ExitStack() as stack:
            kde = stack.enter_context(VirtualDesktop(1920, 1080, desktop="kde"))
            kde.share(work)
            x11 = desk
            if x11 is None or x11.desktop != "x11" or (x11.width, x11.height) != (1920, 1080):
                x11 = stack.enter_context(VirtualDesktop(1920, 1080))
            out = type_rows(kde, x11, max(3, runs // 3))
            # Something to capture on both desktops.
            factories = [d.start(["gtk3-widget-factory"]) for d in (kde, x11)]
            for d, app in zip((kde, x11), factories):
                d.window_of(app.pid, timeout=60)
            out += screenshot_rows(kde, x11, runs, work)
            for d, app in zip((kde, x11), factories):
                d.stop(app)
            out += windows_rows(kde, x11, runs)
            return out
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    benchlib.main(rows)
