"""The GNOME desktop beside the X11 one and the Wayland (sway) one, the same work on each.

On a headless GNOME Shell (with kestle's extension), a headless sway and an Xvfb + openbox
session side by side on this machine, in one run, each sample of one desktop interleaved with the
other's (A B A B ...), so a busy machine weighs on all of them alike:
- "type" of 200 characters into a real GTK entry (kestle-mac, 5 ms a character everywhere), and
  whether the entry got exactly the text; on GNOME both ways text goes: the shell's input method
  (GTK's own input context, which speaks the text input protocol), and pasted through the
  clipboard (an entry whose input context does not, GTK_IM_MODULE=gtk-im-context-simple).
- "screenshot" of a 1920x1080 screen: on GNOME through the extension, and through mutter's screen
  cast and PipeWire (a GNOME session without the extension).
- "windows" with 50 open windows (GTK windows of one process).
Run by scripts/bench.sh, the X11 side is the shared 1920x1080 desktop; alone, an Xvfb of its own.

    python3 bench/gnome_bench.py [--quick] [--json out.json]     (build first)
"""

import contextlib
import os
import shutil
import statistics
import tempfile

import benchlib
from benchlib import Row, interleave
from vdesk import VirtualDesktop, gnome_missing, program
from wayland_bench import WINDOWS, holds, kestle_type, open_windows, typing


def ratio_holds(ours, theirs, bound):
    """Whether our median is within `bound` times theirs."""
    return statistics.median(ours) <= bound * statistics.median(theirs)


def type_rows(gnome, wayland, x11, runs):
    ours, ours_exact = typing(gnome, kestle_type)
    on_x11, x11_exact = typing(x11, kestle_type)
    on_sway, sway_exact = typing(wayland, kestle_type)
    a, b = interleave(ours, on_x11, runs, warmup=0)
    c, d = interleave(ours, on_sway, runs, warmup=0)
    # The same entry with GTK's own simple input context: the shell's input method cannot reach
    # it, so the text is pasted through the clipboard.
    gnome_env = dict(gnome.env)
    gnome.env["GTK_IM_MODULE"] = "gtk-im-context-simple"
    try:
        pasted, pasted_exact = typing(gnome, kestle_type)
        e, f = interleave(pasted, on_x11, runs, warmup=0)
    finally:
        gnome.env = gnome_env
    ours_exact = ours_exact[:2 * runs]
    exact = lambda flags: f"{sum(flags)}/{len(flags)}"  # noqa: E731
    return [
        Row("type 200 characters (GNOME, input method, vs X11)", "ms", a, "kestle-mac on X11", b,
            "<= 1.0x X11", holds(a, b), f"exact text: GNOME {exact(ours_exact)}, X11 "
            f"{exact(x11_exact)}; both pace 5 ms a character (floor 1000 ms)"),
        Row("type 200 characters (GNOME, pasted, vs X11)", "ms", e, "kestle-mac on X11", f,
            "<= 1.0x X11", holds(e, f), f"exact text: {exact(pasted_exact)} (an entry without "
            "the text input protocol)"),
        Row("type 200 characters (GNOME vs sway)", "ms", c, "kestle-mac on sway", d,
            note=f"exact text on sway: {exact(sway_exact)}"),
    ]


def screenshot_rows(gnome, wayland, x11, runs, work, route):
    """Whole-screen captures on GNOME (through `route`) beside X11 and sway."""
    out = lambda name: os.path.join(work, name + ".png")  # noqa: E731
    shot = lambda desk, name: (lambda: desk.run([program("kestle-mac"), "screenshot", "-o",  # noqa: E731,E501
                                                 out(name)]) and None)
    a, b = interleave(shot(gnome, "gnome"), shot(x11, "x11"), runs)
    c, d = interleave(shot(gnome, "gnome"), shot(wayland, "sway"), runs)
    sizes = {name: os.path.getsize(out(name)) for name in ("gnome", "x11", "sway")}
    return [
        Row(f"screenshot 1920x1080 (GNOME, {route}, vs X11)", "ms", a, "kestle-mac on X11", b,
            "<= 1.5x X11", ratio_holds(a, b, 1.5),
            f"PNG bytes: GNOME {sizes['gnome']:,}, X11 {sizes['x11']:,}"),
        Row(f"screenshot 1920x1080 (GNOME, {route}, vs sway)", "ms", c, "kestle-mac on sway", d,
            note=f"PNG bytes on sway: {sizes['sway']:,}"),
    ]


def windows_rows(gnome, wayland, x11, runs):
    opened = [(desk, open_windows(desk)) for desk in (gnome, wayland, x11)]
    argv = [program("kestle-mac"), "windows", "--on-screen-only", "false"]
    listed = len(gnome.kestle(*argv[1:])[1]["windows"])
    listing = lambda desk: (lambda: desk.run(argv) and None)  # noqa: E731
    a, b = interleave(listing(gnome), listing(x11), runs)
    c, d = interleave(listing(gnome), listing(wayland), runs)
    for desk, windows in opened:  # the X11 desktop may be shared with other benchmarks
        desk.stop(windows)
    return [
        Row(f"windows, {WINDOWS} windows (GNOME vs X11)", "ms", a, "kestle-mac on X11", b,
            "<= 1.0x X11", holds(a, b), f"{listed} listed on GNOME"),
        Row(f"windows, {WINDOWS} windows (GNOME vs sway)", "ms", c, "kestle-mac on sway", d),
    ]


def rows(desk=None, quick=False):
    """The rows, on a headless GNOME Shell and a headless sway of their own beside `desk` when
    that is an X11 desktop of 1920x1080, else beside an Xvfb of their own."""
    missing = gnome_missing()
    if missing:
        return [Row("GNOME desktop", "-", [], note=f"not measured: {missing}")]
    runs = 3 if quick else 9
    work = tempfile.mkdtemp(prefix="kestle-bench-")
    try:
        with contextlib.ExitStack() as stack:
            wayland = stack.enter_context(VirtualDesktop(1920, 1080, desktop="wayland"))
            x11 = desk
            if x11 is None or x11.desktop != "x11" or (x11.width, x11.height) != (1920, 1080):
                x11 = stack.enter_context(VirtualDesktop(1920, 1080))
            gnome = stack.enter_context(VirtualDesktop(1920, 1080, desktop="gnome"))
            out = type_rows(gnome, wayland, x11, max(3, runs // 3))
            out += windows_rows(gnome, wayland, x11, runs)
            # Something to capture on every desktop.
            desks = [gnome, wayland, x11]
            apps = [d.start(["gtk3-widget-factory"]) for d in desks]
            for d, app in zip(desks, apps):
                d.window_of(app.pid, timeout=60)
            out += screenshot_rows(gnome, wayland, x11, runs, work, "extension")
            # Without the extension (a session of its own, which ends the other: one shell at a
            # time), through mutter's screen cast and PipeWire.
            bare = stack.enter_context(VirtualDesktop(1920, 1080, desktop="gnome",
                                                      extension=False))
            bare.window_of(bare.start(["gtk3-widget-factory"]).pid, timeout=60)
            out += screenshot_rows(bare, wayland, x11, runs, work, "screen cast")
            for d, app in zip(desks[1:], apps[1:]):
                d.stop(app)
            return out
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    benchlib.main(rows)
