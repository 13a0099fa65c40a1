"""An independent reader of what lies where, run inside the session with the system's python3 and
pyatspi, for the placement tests and the benchmark.

usage:
  placement_observer.py find PID ROLE NAME     the extents [x, y, w, h] of the first element of that
                                               AT-SPI role name and name, or null
  placement_observer.py address PID            the address of the first web document, or null
  placement_observer.py box PID X Y W H        the elements of the process's first window whose
                                               extents meet the box, breadth first, as elements-in
                                               visits them: [{"name", "frame"}, ...]
  placement_observer.py at X Y                 what pyatspi finds at a screen point, the way
                                               element-at does: {"role", "name", "extents",
                                               "parents"}
Each prints one JSON value.
"""

import json
import sys
from collections import deque

import pyatspi

WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_COLOR_CHOOSER, pyatspi.ROLE_FONT_CHOOSER}
VISIT_LIMIT = 4000


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def extents(node):
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return [e.x, e.y, e.width, e.height]


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(pid, role, name):
    app = application(pid)
    for node in walk(app) if app is not None else ():
        if node.getRoleName() == role and node.name == name:
            return extents(node)
    return None


def address(pid):
    app = application(pid)
    for node in walk(app) if app is not None else ():
        if node.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
            attributes = dict(a.split(":", 1) for a in node.queryDocument().getAttributes())
            return attributes.get("DocURL") or attributes.get("URI")
    return None


def meets(a, b):
    return not (a[0] + a[2] <= b[0] or b[0] + b[2] <= a[0] or
                a[1] + a[3] <= b[1] or b[1] + b[3] <= a[1])


def box(pid, area):
    app = application(pid)
    window = next(c for c in app if c is not None and c.getRole() in WINDOW_ROLES)
    out = []
    queue = deque([window])
    visits = 0
    while queue and visits < VISIT_LIMIT:
        node = queue.popleft()
        visits += 1
        is_window = visits == 1
        frame = extents(node)
        if frame is not None and not is_window and not meets(frame, area):
            continue
        if frame is not None and not is_window and frame[2] > 0 and frame[3] > 0:
            out.append({"name": node.name, "frame": frame})
        queue.extend(c for c in node if c is not None)
    return out


def at(x, y):
    """The deepest element at a point and its ancestors, as pyatspi reads them."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for top in app:
            if top is None or not top.getState().contains(pyatspi.STATE_SHOWING):
                continue
            component = top.queryComponent()
            if not component.contains(x, y, pyatspi.DESKTOP_COORDS):
                continue
            node = top
            while True:
                deeper = node.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
                if deeper is None or deeper == node:
                    break
                node = deeper
            parents = []
            parent = node.parent
            while parent is not None and parent.getRole() != pyatspi.ROLE_APPLICATION:
                if len(parents) < 10:
                    parents.append({"role": parent.getRoleName(), "name": parent.name,
                                    "extents": extents(parent)})
                parent = parent.parent
            return {"role": node.getRoleName(), "name": node.name, "extents": extents(node),
                    "parents": parents}
    return None


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "find":
        result = find(int(args[0]), args[1], args[2])
    elif command == "address":
        result = address(int(args[0]))
    elif command == "box":
        result = box(int(args[0]), [int(a) for a in args[1:5]])
    else:
        result = at(int(args[0]), int(args[1]))
    print(json.dumps(result))


if __name__ == "__main__":
    main()
