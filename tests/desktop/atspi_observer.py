"""An independent reader of the accessibility tree, run inside the session with the system's
python3 and pyatspi: resolves index paths of a process's tree and prints what it finds there.

usage: atspi_observer.py PID PATH...   (each PATH comma-separated indices)
prints one JSON array: per path {"name", "role", "extents": [x, y, w, h], "actions" (their
names, asked one by one), "checked", "sensitive"} or null.
"""

import json
import sys

import pyatspi

WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_COLOR_CHOOSER, pyatspi.ROLE_FONT_CHOOSER}


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def resolve(app, path):
    level = [c for c in app if c is not None and c.getRole() in WINDOW_ROLES]
    node = None
    for i, index in enumerate(path):
        if i > 0:
            level = [c for c in node]
        if not 0 <= index < len(level):
            return None
        node = level[index]
    return node


def describe(node):
    if node is None:
        return None
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [e.x, e.y, e.width, e.height]
    except NotImplementedError:
        extents = None
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    return {"name": node.name, "role": node.getRoleName(), "extents": extents,
            "actions": actions,
            "checked": node.getState().contains(pyatspi.STATE_CHECKED),
            "sensitive": node.getState().contains(pyatspi.STATE_SENSITIVE)}


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    out = []
    for text in sys.argv[2:]:
        path = [int(p) for p in text.split(",")]
        out.append(describe(resolve(app, path)) if app is not None else None)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
