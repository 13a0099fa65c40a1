"""Traversal memory: the peak memory velloc-helper's "traverseAccessibilityTree" takes per element
of a large tree, from reading the first element to the last byte of the answer.

Measured from outside on a running helper: once it has answered a first request (its desktop is
loaded), its resident size is the baseline and its peak-size mark is reset (/proc/PID/clear_refs);
then the traversal runs, its answer is read whole, and the peak resident size is read again.
Peak minus baseline, over the number of elements in the answer, is the figure. Two trees:

- a simulated desktop with 100,000 elements (1,000 lists of 100 items each, under windows and
  groups), with roles, titles, values, descriptions, positions and sizes as a real toolkit gives
  them;
- gtk3-widget-factory on the virtual desktop, as large as it is (a few thousand elements).

No peer: no other program keeps this tree. Goal: below 400 bytes per element at peak, for the
large simulated tree; the real application's tree is too small for a per-element figure to mean
much (the accessibility layer's per-walk state dominates it), and is shown for what it costs.

Run after building: python3 bench/traversal_memory_bench.py [--quick]"""

import json
import os
import subprocess
import sys
import tempfile
import time

import benchlib
from vdesk import program

GOAL_BYTES = 400


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def read_line(stream):
    line = stream.readline()
    if not line:
        raise RuntimeError("velloc-helper ended without an answer")
    return json.loads(line)


def traversal_peak(pid_to_walk, env=None, max_elements=100000, warm_up=False):
    """(peak bytes above the loaded baseline, element count, answer bytes) of one traversal.
    With `warm_up`, a walk of the root alone comes first, so that what the process sets up once
    (its second connection to the accessibility bus, say) is in the baseline."""
    helper = subprocess.Popen([program("velloc-helper")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    try:
        helper.stdin.write(b'{"id":0,"method":"checkPermissions"}\n')
        if warm_up:
            line = {"id": 0, "method": "traverseAccessibilityTree",
                    "params": {"pid": pid_to_walk, "maxElements": 1}}
            helper.stdin.write((json.dumps(line) + "\n").encode())
        helper.stdin.flush()
        read_line(helper.stdout)
        if warm_up:
            read_line(helper.stdout)
        baseline = status_kb(helper.pid, "VmRSS")
        with open(f"/proc/{helper.pid}/clear_refs", "w") as f:
            f.write("5")  # the peak mark starts again from the present size
        line = {"id": 1, "method": "traverseAccessibilityTree",
                "params": {"pid": pid_to_walk, "maxElements": max_elements}}
        helper.stdin.write((json.dumps(line) + "\n").encode())
        helper.stdin.flush()
        raw = helper.stdout.readline()
        peak = status_kb(helper.pid, "VmHWM")
        result = json.loads(raw)["result"]
        return (peak - baseline) * 1024, result["elementCount"], len(raw)
    finally:
        helper.stdin.close()
        helper.wait(timeout=60)


def simulated_fixture():
    """A desktop whose application has 101,111 elements: 10 windows of 10 groups of 10 lists of
    100 items. Elements are shared from small pools ({"ref": id}), so the fixture is small and
    loading it leaves little memory behind, while the walk still visits (and answers) every
    occurrence as an element of its own."""
    elements = []
    for i in range(50):
        role = ("AXButton", "AXStaticText", "AXTextField", "AXCheckBox", "AXMenuItem")[i % 5]
        attributes = {"AXRole": role, "AXTitle": f"Item {i} of the list",
                      "AXPosition": {"point": [12 + i, 300 + 24 * i]},
                      "AXSize": {"size": [220, 24]}, "AXEnabled": True, "AXFocused": False}
        if role == "AXTextField":
            attributes["AXValue"] = f"value {i}"
        if i % 4 == 0:
            attributes["AXDescription"] = "Opens the item"
        elements.append({"id": f"item{i}", "attributes": attributes})

    def group(name, role, title, y, children):
        return {"id": name, "attributes": {"AXRole": role, "AXTitle": title,
                                           "AXPosition": {"point": [0, y]},
                                           "AXSize": {"size": [1280, 800 - y]}},
                "children": [{"ref": c} for c in children]}

    for i in range(10):
        elements.append(group(f"list{i}", "AXList", f"List {i}", 30,
                              [f"item{(i + k) % 50}" for k in range(100)]))
        elements.append(group(f"group{i}", "AXGroup", f"Group {i}", 20,
                              [f"list{(i + k) % 10}" for k in range(10)]))
        elements.append(group(f"window{i}", "AXWindow", f"Window {i}", 10,
                              [f"group{(i + k) % 10}" for k in range(10)]))
    app = {"attributes": {"AXRole": "AXApplication", "AXTitle": "Big"},
           "children": [{"ref": f"window{k}"} for k in range(10)]}
    return {"permissions": {"accessibility": True, "screenRecording": True},
            "elements": elements,
            "applications": [{"pid": 77, "name": "Big", "element": app}]}


def simulated_rows(runs, elements):
    rows = []
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "desktop.json")
        with open(path, "w") as f:
            json.dump(simulated_fixture(), f)
        env = dict(os.environ, KESTLE_SIM_DESKTOP=path)
        per_element, counts, answer = [], set(), 0
        for _ in range(runs):
            peak, count, answer = traversal_peak(77, env, max_elements=elements)
            per_element.append(peak / count)
            counts.add(count)
        holds = max(per_element) < GOAL_BYTES
        rows.append(benchlib.Row(
            work=f"traversal peak memory, simulated {min(counts):,} elements", unit="B/element",
            ours=per_element, goal=f"< {GOAL_BYTES} B/element", holds=holds,
            note=f"answer {answer / min(counts):.0f} B/element ({answer / 1e6:.1f} MB), "
                 f"written out as it is made"))
    return rows


def real_rows(desk, runs):
    factory = desk.start(["gtk3-widget-factory"])
    desk.window_of(factory.pid)
    time.sleep(1.0)
    # One untimed walk first: the toolkit makes its accessible objects on the first visit.
    traversal_peak(factory.pid, desk.env)
    per_element, count = [], 0
    for _ in range(runs):
        peak, count, _ = traversal_peak(factory.pid, desk.env, warm_up=True)
        if count > 1:
            per_element.append(peak / count)
    desk.stop(factory)
    if not per_element:
        return [benchlib.Row(work="traversal peak memory, gtk3-widget-factory",
                             unit="B/element", ours=[], note="no accessibility tree: no figure")]
    # No goal here: in a tree this small the walk's fixed costs in the accessibility layer (the
    # application's whole cached tree, the calls sent ahead and their answers) outweigh the tree.
    return [benchlib.Row(
        work=f"traversal peak memory, gtk3-widget-factory {count:,} elements", unit="B/element",
        ours=per_element,
        note="after a one-element walk; mostly the accessibility layer's per-walk state, "
             "not the tree")]


def rows(desk, quick=False):
    runs = 2 if quick else 5
    return simulated_rows(runs, 20000 if quick else 100000) + real_rows(desk, runs)


if __name__ == "__main__":
    benchlib.main(rows)
