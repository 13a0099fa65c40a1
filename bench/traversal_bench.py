"""Traversal speed: velloc-helper's "traverseAccessibilityTree" of gtk3-widget-factory with
maxElements 100000, in elements a second (the process start taken out), beside a pyatspi walk
that reads the same attributes (role, name, description, text value, extents, enabled and focused
states, children), the two interleaved (goal: at least four times the walk's rate). Then the
five-second budget on an application that
answers slowly (a simulated desktop whose every read takes 2 ms): how far past five seconds the
walk ends.

    python3 bench/traversal_bench.py [--quick] [--json PATH]

pyatspi runs under /usr/bin/python3, from the Debian package python3-pyatspi; without it the
table has no peer.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from vdesk import program  # noqa: E402

GOAL_RATIO = 4  # at least four times the pyatspi walk's rate

PYATSPI_WALK = r"""
import sys, time, pyatspi
pid = int(sys.argv[1])
desktop = pyatspi.Registry.getDesktop(0)
app = next(a for a in desktop if a is not None and a.get_process_id() == pid)
count = 0
def visit(node):
    global count
    count += 1
    node.getRoleName(); node.name; node.description
    try:
        text = node.queryText()
        text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    states = node.getState()
    states.contains(pyatspi.STATE_ENABLED); states.contains(pyatspi.STATE_FOCUSED)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            visit(child)
start = time.monotonic()
visit(app)
print(count, time.monotonic() - start)
"""


def _helper(desk, request):
    start = time.perf_counter()
    r = desk.run([program("velloc-helper")], input=(json.dumps(request) + "\n").encode(),
                 timeout=120)
    return json.loads(r.stdout.decode().splitlines()[0]), time.perf_counter() - start


def real_application(desk, rounds):
    app = desk.start(["gtk3-widget-factory"])
    desk.window_of(app.pid)
    time.sleep(1.0)
    traverse = {"id": 1, "method": "traverseAccessibilityTree",
                "params": {"pid": app.pid, "maxElements": 100000}}
    walker = ["/usr/bin/python3", "-c", PYATSPI_WALK, str(app.pid)]
    seen = {"ours": 0, "theirs": 0, "truncated": None}

    def ours():
        # The start-up cost alone (a request that reads no tree), taken out of the walk's time.
        _, startup = _helper(desk, {"id": 0, "method": "checkPermissions"})
        answer, took = _helper(desk, traverse)
        result = answer.get("result", {})
        seen["ours"], seen["truncated"] = result.get("elementCount", 0), result.get("truncated")
        return seen["ours"] / max(took - startup, 1e-6)

    def theirs():
        r = desk.run(walker, timeout=300)
        if r.returncode != 0:
            raise RuntimeError("pyatspi walk failed: " + r.stderr.decode().strip()[-300:])
        n, seconds = r.stdout.decode().split()
        seen["theirs"] = int(n)
        return int(n) / float(seconds)

    pyatspi = os.path.exists("/usr/bin/python3") and desk.run(
        ["/usr/bin/python3", "-c", "import pyatspi"]).returncode == 0
    # One untimed walk each first: the toolkit builds its accessible objects on the first visit.
    a, b = benchlib.interleave(ours, theirs if pyatspi else None, rounds)
    note = (f"{seen['ours']} elements (truncated={seen['truncated']}), process start taken out"
            + (f"; pyatspi read {seen['theirs']}" if pyatspi else "; pyatspi not available"))
    if seen["ours"] <= 1:
        note = "the accessibility backend answered nothing: no figure"
    row = benchlib.Row("traversal of gtk3-widget-factory", "el/s", a,
                       peer="pyatspi walk" if pyatspi else "", theirs=b, note=note,
                       higher_is_better=True)
    if pyatspi and seen["ours"] > 1:
        row.goal = f">= {GOAL_RATIO}x the pyatspi walk"
        row.holds = row.ratio() >= GOAL_RATIO
    return row


def slow_application():
    children = ",".join('{"ref":"leaf"}' for _ in range(5000))
    fixture = ('{"permissions":{"accessibility":true},"attributeDelayMs":2,'
               '"elements":[{"id":"leaf","attributes":{"AXRole":"AXButton"}}],'
               '"applications":[{"pid":5,"element":{"attributes":{"AXRole":"AXApplication"},'
               '"children":[' + children + ']}}]}')
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "desktop.json")
        with open(path, "w") as f:
            f.write(fixture)
        env = dict(os.environ, KESTLE_SIM_DESKTOP=path)
        _, startup = _plain({"id": 0, "method": "checkPermissions"}, env)
        answer, took = _plain({"id": 1, "method": "traverseAccessibilityTree",
                               "params": {"pid": 5, "maxElements": 100000}}, env)
    result = answer["result"]
    past = (took - startup - 5.0) * 1e3
    return benchlib.Row("traversal past its 5-second budget (2 ms a read)", "ms", [past],
                        note=f"{result['elementCount']} elements, truncated="
                             f"{result['truncated']}")


def _plain(line, env):
    start = time.perf_counter()
    r = subprocess.run([program("velloc-helper")], input=(json.dumps(line) + "\n").encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, timeout=60)
    return json.loads(r.stdout.decode().splitlines()[0]), time.perf_counter() - start


def rows(desk, quick=False):
    return [real_application(desk, 3 if quick else 7), slow_application()]


if __name__ == "__main__":
    benchlib.main(rows)
