"""Benchmark: "a11y-find" with no match over the whole tree of a real application
(gtk3-widget-factory on the virtual desktop) beside a pyatspi walk reading the same attributes,
and over a simulated tree of 20,000 elements. Prints elements per second.

usage: python3 bench/a11y_find_bench.py [ROUNDS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from vdesk import VirtualDesktop, program  # noqa: E402

NEEDLE = "zzz-no-such-text"


def timed(run, rounds):
    seconds = []
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds)


def real_tree(rounds):
    with VirtualDesktop() as desk:
        factory = desk.start(["gtk3-widget-factory"])
        desk.window_of(factory.pid)
        pid = str(factory.pid)
        desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "e", "--all")[1]
                      ["truncated"], "the widget factory's tree")

        def find():
            status, out, raw = desk.kestle("a11y-find", "--pid", pid, "--text", NEEDLE)
            assert status == 0 and out["count"] == 0, raw

        ours = timed(find, rounds)
        walker = ["/usr/bin/python3", os.path.join(HERE, "pyatspi_walk.py"), pid]
        # A fresh pyatspi process per round, as the command is a fresh process per search: the
        # walk alone (its first in the process) and the whole process.
        first_walks = []

        def cold():
            r = desk.run(walker + ["1"], timeout=600)
            first_walks.append(json.loads(r.stdout)["seconds"][0])

        cold_process = timed(cold, rounds)
        # Walks repeated inside one process, answered partly from libatspi's own cache.
        peer = json.loads(desk.run(walker + [str(rounds + 1)], timeout=600).stdout)
    elements = peer["elements"]
    cold_walk = statistics.median(first_walks)
    warm_walk = statistics.median(peer["seconds"][1:])
    rows = [("kestle-mac a11y-find (whole process)", ours),
            ("pyatspi walk, same reads (walk only)", cold_walk),
            ("pyatspi walk, fresh process each time", cold_process),
            ("pyatspi walk repeated in one process", warm_walk)]
    print(f"gtk3-widget-factory, {elements} elements, no match (median of {rounds}):")
    for name, seconds in rows:
        print(f"  {name:40s} {seconds * 1000:8.1f} ms  {elements / seconds:9.0f} elements/s")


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

        seconds = timed(find, rounds)
        load = timed(lambda: subprocess.run([program("kestle-mac"), "a11y-find"], env=env,
                                            stdout=subprocess.PIPE), rounds)
    print(f"simulated tree, {made} elements, no match (median of {rounds}):")
    print(f"  kestle-mac a11y-find (whole process)   {seconds * 1000:8.1f} ms  "
          f"{made / seconds:9.0f} elements/s")
    print(f"  of which reading the fixture           {load * 1000:8.1f} ms")


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    real_tree(rounds)
    simulated_tree(rounds)


if __name__ == "__main__":
    main()
