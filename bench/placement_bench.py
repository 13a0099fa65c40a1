"""Benchmark: "element-at" and "elements-in" as whole processes on gtk3-widget-factory, each
beside a pyatspi script (bench/pyatspi_placement.py, a whole process as well) that does the same
work. Goals: "elements-in" over the whole window in at most a quarter of the pyatspi walk's time;
"element-at" in at most 25 ms.

Run after building: python3 bench/placement_bench.py [--quick]   (pyatspi runs under
/usr/bin/python3, from the Debian package python3-pyatspi)."""

import json
import os
import resource
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from vdesk import program  # noqa: E402

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pyatspi_placement.py")
SYSTEM_PYTHON = "/usr/bin/python3"


def kestle(desk, *args):
    r = desk.run([program("kestle-mac"), *map(str, args)], timeout=120)
    assert r.returncode == 0, r.stdout
    return json.loads(r.stdout)


def cpu_ms(run):
    """Milliseconds of processor time the processes `run` waited for took, user and system."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1e3


def peer(desk, *args):
    r = desk.run([SYSTEM_PYTHON, PEER, *map(str, args)], timeout=300)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def rows(desk, quick=False):
    runs = 5 if quick else 9
    factory = desk.start(["gtk3-widget-factory"])
    window = desk.window_of(factory.pid)
    # The window lands wherever the window manager finds room beside the other modules' windows,
    # so the wait asks for the whole desktop's box.
    whole = "-100000,-100000,200000,200000"
    desk.wait_for(lambda: kestle(desk, "elements-in", "--id", window, "--box", whole)["elements"],
                  "the widget factory's tree", timeout=90)
    listed = kestle(desk, "elements-in", "--id", window, "--box", whole)["elements"]
    button = next(e for e in listed if e["uia"] == "Button" and e["name"])
    f = button["frame"]
    x, y = int(f["x"] + f["width"] / 2), int(f["y"] + f["height"] / 2)
    mine = kestle(desk, "element-at", "--x", x, "--y", y)
    theirs = peer(desk, "at", x, y)

    at_ours, at_peer = benchlib.interleave(
        lambda: kestle(desk, "element-at", "--x", x, "--y", y) and None,
        lambda: peer(desk, "at", x, y) and None, runs)
    box = whole.split(",")
    in_ours, in_peer = benchlib.interleave(
        lambda: kestle(desk, "elements-in", "--id", window, "--box", whole) and None,
        lambda: peer(desk, "box", factory.pid, *box) and None, runs)
    seen = peer(desk, "box", factory.pid, *box)
    start_ours, _ = benchlib.interleave(lambda: kestle(desk, "help") and None, None, runs)
    at_cpu = [cpu_ms(lambda: kestle(desk, "element-at", "--x", x, "--y", y)) for _ in range(runs)]
    element_at = statistics.median(at_ours)
    ratio = statistics.median(in_ours) / statistics.median(in_peer)
    return [
        benchlib.Row(work=f"element-at over \"{button['name']}\" (whole process)", unit="ms",
                     ours=at_ours, peer="pyatspi script (whole process)", theirs=at_peer,
                     goal="<= 25 ms", holds=element_at <= 25,
                     note=f"both found {mine['role']} / {theirs['role']} with "
                          f"{len(mine['parents'])} / {len(theirs['parents'])} ancestors; "
                          f"processor time of ours {statistics.median(at_cpu):.0f} ms "
                          f"(the rest is waiting for the application and the buses)"),
        benchlib.Row(work="elements-in, whole widget-factory window (whole process)", unit="ms",
                     ours=in_ours, peer="pyatspi script (whole process)", theirs=in_peer,
                     goal="<= 0.25x pyatspi", holds=ratio <= 0.25,
                     note=f"{len(listed)} elements listed by ours, {len(seen)} by the peer"),
        benchlib.Row(work="kestle-mac help (process start, for scale)", unit="ms",
                     ours=start_ours, note="no desktop asked: the machine's own cost of a "
                                           "process at the time of measuring"),
    ]


if __name__ == "__main__":
    benchlib.main(rows)
