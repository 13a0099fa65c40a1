"""The peer of the placement benchmark: pyatspi doing what "element-at" and "elements-in" do.

usage:
  pyatspi_placement.py at X Y              the deepest element at a screen point, described with
                                           its value, process and ten nearest ancestors
  pyatspi_placement.py box PID X Y W H     the elements of the process's first window whose
                                           extents meet the box, breadth first
Each prints one JSON value.
"""

import json
import sys
from collections import deque

import pyatspi

WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_COLOR_CHOOSER, pyatspi.ROLE_FONT_CHOOSER}
PRESS = {"click", "press", "activate", "jump", "toggle"}


def extents(node):
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return [e.x, e.y, e.width, e.height]


def describe(node):
    try:
        action = node.queryAction()
        pressable = any(action.getName(i).lower() in PRESS for i in range(action.nActions))
    except NotImplementedError:
        pressable = False
    return {"role": node.getRoleName(), "name": node.name or node.description,
            "pressable": pressable, "frame": extents(node)}


def value(node):
    try:
        return node.queryText().getText(0, -1)[:2000]
    except NotImplementedError:
        pass
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def at(x, y):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for top in app:
            if top is None or not top.getState().contains(pyatspi.STATE_SHOWING):
                continue
            if not top.queryComponent().contains(x, y, pyatspi.DESKTOP_COORDS):
                continue
            node = top
            while True:
                deeper = node.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
                if deeper is None or deeper == node:
                    break
                node = deeper
            out = describe(node)
            out["value"] = value(node)
            out["pid"] = app.get_process_id()
            parents = []
            parent = node.parent
            while parent is not None and parent.getRole() != pyatspi.ROLE_APPLICATION:
                if len(parents) < 10:
                    parents.append(describe(parent))
                parent = parent.parent
            out["parents"] = parents
            return out
    return None


def meets(a, b):
    return not (a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or
                a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1])


def box(pid, area):
    app = next(a for a in pyatspi.Registry.getDesktop(0)
               if a is not None and a.get_process_id() == pid)
    window = next(c for c in app if c is not None and c.getRole() in WINDOW_ROLES)
    out, queue, visits = [], deque([window]), 0
    while queue and visits < 4000:
        node = queue.popleft()
        visits += 1
        frame = extents(node)
        if frame is not None and visits > 1 and not meets(frame, area):
            continue
        if frame is not None and visits > 1 and frame[2] > 0 and frame[3] > 0:
            out.append({"role": node.getRoleName(), "name": node.name or node.description,
                        "frame": frame})
        queue.extend(c for c in node if c is not None)
    return out


if __name__ == "__main__":
    if sys.argv[1] == "at":
        print(json.dumps(at(int(sys.argv[2]), int(sys.argv[3]))))
    else:
        print(json.dumps(box(int(sys.argv[2]), [int(a) for a in sys.argv[3:7]])))
