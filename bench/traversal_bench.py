"""Traversal speed: velloc-helper's "traverseAccessibilityTree" of gtk3-widget-factory with
maxElements 100000, in elements a second, beside a pyatspi walk that reads the same attributes
(role, name, description, text value, extents, enabled and focused states, children).
Then the five-second budget on an application that answers slowly (a simulated desktop whose
every read takes 2 ms): how far past five seconds the walk ends.

Run after building: python3 bench/traversal_bench.py   (pyatspi runs under /usr/bin/python3,
from the Debian package python3-pyatspi)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from vdesk import VirtualDesktop, program  # noqa: E402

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


def helper(desk, line, env=None):
    start = time.monotonic()
    r = desk.run([program("velloc-helper")], input=(json.dumps(line) + "\n").encode(),
                 timeout=120, env=env)
    return json.loads(r.stdout.decode().splitlines()[0]), time.monotonic() - start


def real_application(rounds=5):
    with VirtualDesktop() as desk:
        app = desk.start(["gtk3-widget-factory"])
        desk.window_of(app.pid)
        time.sleep(1.0)
        traverse = {"id": 1, "method": "traverseAccessibilityTree",
                    "params": {"pid": app.pid, "maxElements": 100000}}
        pyatspi = os.path.exists("/usr/bin/python3")
        # One untimed walk each first: the toolkit builds its accessible objects on the first
        # visit, and neither walker should pay for that.
        helper(desk, traverse)
        if pyatspi:
            desk.run(["/usr/bin/python3", "-c", PYATSPI_WALK, str(app.pid)], timeout=300)
        ours, theirs, count, n, truncated = [], [], 0, 0, None
        for _ in range(rounds):
            # The start-up cost alone, to take out of the walk's time.
            _, startup = helper(desk, {"id": 0, "method": "checkPermissions"})
            answer, took = helper(desk, traverse)
            result = answer.get("result", {})
            count, truncated = result.get("elementCount", 0), result.get("truncated")
            ours.append(max(took - startup, 1e-6))
            if pyatspi:
                r = desk.run(["/usr/bin/python3", "-c", PYATSPI_WALK, str(app.pid)], timeout=300)
                if r.returncode != 0:
                    print("pyatspi walk failed:", r.stderr.decode().strip().splitlines()[-1:])
                    pyatspi = False
                    continue
                n, seconds = r.stdout.decode().split()
                n = int(n)
                theirs.append(float(seconds))
        if count <= 1:
            print("velloc-helper: the accessibility backend answers nothing yet; no figure")
            return
        walk = statistics.median(ours)
        print(f"velloc-helper: {count} elements, median walk {walk:.3f} s of {rounds} (process "
              f"start taken out): {count / walk:,.0f} elements/s, truncated={truncated}")
        if not theirs:
            print("pyatspi walk: not measured (/usr/bin/python3 with pyatspi needed)")
            return
        seconds = statistics.median(theirs)
        print(f"pyatspi walk:  {n} elements, median {seconds:.3f} s of {rounds}: "
              f"{n / seconds:,.0f} elements/s")
        print(f"ratio: {(count / walk) / (n / seconds):.1f} x")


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
        _, startup = run_plain({"id": 0, "method": "checkPermissions"}, env)
        answer, took = run_plain({"id": 1, "method": "traverseAccessibilityTree",
                                  "params": {"pid": 5, "maxElements": 100000}}, env)
        result = answer["result"]
        print(f"slow application (2 ms a read): {result['elementCount']} elements, "
              f"truncated={result['truncated']}, walk {took - startup:.3f} s: "
              f"{(took - startup - 5.0) * 1e3:+.0f} ms past the 5-second budget")


def run_plain(line, env):
    start = time.monotonic()
    r = subprocess.run([program("velloc-helper")], input=(json.dumps(line) + "\n").encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, timeout=60)
    return json.loads(r.stdout.decode().splitlines()[0]), time.monotonic() - start


if __name__ == "__main__":
    real_application()
    slow_application()
