"""Search speed: "a11y-find" with no match over the whole tree of a real application
(gtk3-widget-factory on the virtual desktop), the whole process, interleaved with a pyatspi walk
in a fresh process that reads the same attributes (bench/pyatspi_walk.py); then the same search
over a simulated tree of 20,000 elements.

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


def real_tree(desk, rounds):
    factory = desk.start(["gtk3-widget-factory"])
    desk.window_of(factory.pid)
    pid = str(factory.pid)
    desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "e", "--all")[1]
                  ["truncated"], "the widget factory's tree")

    def find():
        status, out, raw = desk.kestle("a11y-find", "--pid", pid, "--text", NEEDLE)
        assert status == 0 and out["count"] == 0, raw

    walker = ["/usr/bin/python3", os.path.join(HERE, "pyatspi_walk.py"), pid]
    walks = []  # the walk alone, the first in its process

    def cold():
        r = desk.run(walker + ["1"], timeout=600)
        walks.append(json.loads(r.stdout)["seconds"][0] * 1e3)

    pyatspi = desk.run(["/usr/bin/python3", "-c", "import pyatspi"]).returncode == 0
    ours, theirs = benchlib.interleave(find, cold if pyatspi else None, rounds)
    out = [benchlib.Row("a11y-find, no match, gtk3-widget-factory (whole process)", "ms", ours,
                        peer="pyatspi walk, fresh process" if pyatspi else "", theirs=theirs)]
    if pyatspi:
        # Walks repeated inside one process, answered partly from libatspi's own cache.
        peer = json.loads(desk.run(walker + [str(rounds + 1)], timeout=600).stdout)
        warm = [s * 1e3 for s in peer["seconds"][1:]]
        out[0].note = f"{peer['elements']} elements"
        out.append(benchlib.Row("pyatspi walk alone: first in its process, repeated in one", "ms",
                                walks[1:], peer="pyatspi repeated", theirs=warm,
                                note="the peer's own figures, for scale"))
    return out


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
    rounds = 3 if quick else 9
    return real_tree(desk, rounds) + [simulated_tree(rounds)]


if __name__ == "__main__":
    benchlib.main(rows)
