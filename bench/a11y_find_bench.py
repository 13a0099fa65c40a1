"""Search speed: "a11y-find" with no match over the whole tree of a real application
(gtk3-widget-factory on the virtual desktop), the whole process, interleaved with a pyatspi walk
in a fresh process that reads the same attributes (bench/pyatspi_walk.py); then the same search
over a simulated tree of 20,000 elements. Goal on the real tree: at most 25 ms, and at least five
times as fast as the pyatspi walk alone (timed inside its process, after pyatspi connected).

    python3 bench/a11y_find_bench.py [--quick] [--json PATH]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchlib  # noqa: E402
from vdesk import program  # noqa: E402

NEEDLE = "zzz-no-such-text"
GOAL_MS = 25
GOAL_RATIO = 0.2  # at least five times as fast as the pyatspi walk alone


def real_tree(desk, rounds):
    factory = desk.start(["gtk3-widget-factory"])
    desk.window_of(factory.pid)
    pid = str(factory.pid)
    desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "e", "--all")[1]
                  ["truncated"], "the widget factory's tree")

    status, out, raw = desk.kestle("a11y-find", "--pid", pid, "--text", NEEDLE)
    assert status == 0 and out["count"] == 0, raw
    argv = [program("kestle-mac"), "a11y-find", "--pid", pid, "--text", NEEDLE]

    def find():
        return benchlib.spawn_ms(argv, desk.env)

    walker = ["/usr/bin/python3", os.path.join(HERE, "pyatspi_walk.py"), pid]
    walks = []  # the walk alone, the first in its process

    def cold():
        r = desk.run(walker + ["1"], timeout=600)
        walks.append(json.loads(r.stdout)["seconds"][0] * 1e3)

    pyatspi = desk.run(["/usr/bin/python3", "-c", "import pyatspi"]).returncode == 0
    ours, theirs = benchlib.interleave(find, cold if pyatspi else None, rounds)
    work = "a11y-find, no match, gtk3-widget-factory (whole process)"
    if not pyatspi:
        return [benchlib.Row(work, "ms", ours, goal=f"<= {GOAL_MS} ms",
                             holds=statistics.median(ours) <= GOAL_MS,
                             note="pyatspi is missing (apt-get install python3-pyatspi)")]
    # The walk alone, timed inside its own process after pyatspi was loaded and connected.
    row = benchlib.Row(work, "ms", ours, peer="pyatspi walk alone", theirs=walks[1:],
                       goal=f"<= {GOAL_MS} ms and <= {GOAL_RATIO}x the walk alone")
    row.holds = statistics.median(ours) <= GOAL_MS and row.ratio() <= GOAL_RATIO
    # Walks repeated inside one process, answered partly from libatspi's own cache.
    peer = json.loads(desk.run(walker + [str(rounds + 1)], timeout=600).stdout)
    warm = [s * 1e3 for s in peer["seconds"][1:]]
    row.note = (f"{peer['elements']} elements; the pyatspi walk as a whole process "
                f"{statistics.median(theirs):.0f} ms, repeated in one process "
                f"{statistics.median(warm):.0f} ms")
    return [row]


def simulated_tree(rounds, total=20000):
    # A window holding 100 groups of buttons, each button with a title, value and description:
    # `total` elements in all.
    groups = []
    buttons = total - 1 - 100
    for g in range(100):
        n = buttons // 100 + (1 if g < buttons % 100 else 0)
        kids = [{"attributes": {"AXRole": "AXButton", "AXTitle": f"Button {g}.{k}",
                                "AXValue": f"value {k}", "AXDescription": "a control"}}
                for k in range(n)]
        groups.append({"attributes": {"AXRole": "AXGroup", "AXTitle": f"Group {g}"},
                       "children": kids})
    made = 1 + 100 + buttons
    fixture = {"permissions": {"accessibility": True},
               "applications": [{"pid": 9, "name": "Big", "frontmost": True, "element": {
                   "children": [{"attributes": {"AXRole": "AXWindow", "AXTitle": "Big"},
                                 "children": groups}]}}]}
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.json")
        with open(path, "w") as f:
            json.dump(fixture, f)
        env = dict(os.environ, KESTLE_SIM_DESKTOP=path)
        env.pop("KESTLE_SIM_EVENT_LOG", None)

        def find():
            r = subprocess.run([program("kestle-mac"), "a11y-find", "--text", NEEDLE], env=env,
                               stdout=subprocess.PIPE, check=False)
            assert r.returncode == 0 and b'"count":0' in r.stdout, r.stdout

        def load():
            subprocess.run([program("kestle-mac"), "a11y-find"], env=env, stdout=subprocess.PIPE)

        seconds, loading = benchlib.interleave(find, load, rounds)
    rate = [made / (ms / 1e3) for ms in seconds]
    return benchlib.Row(f"a11y-find, no match, simulated tree of {made} elements", "el/s", rate,
                        higher_is_better=True,
                        note=f"whole process; of which reading the fixture "
                             f"{statistics.median(loading):.0f} ms")


def rows(desk, quick=False):
    rounds = 3 if quick else 7
    return real_tree(desk, rounds) + [simulated_tree(rounds)]


if __name__ == "__main__":
    benchlib.main(rows)
