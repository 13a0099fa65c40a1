"""An independent reader of a real application's accessibility tree, run inside the session with
the system's python3 and pyatspi, for the tests of everyday applications.

usage:
  app_observer.py element PID ROLE NAME   the first element (pre-order) of that AT-SPI role name
                                          and name: {"extents", "checked", "showing", "text",
                                          "path"} or null; "path" as a11y-find counts it
  app_observer.py unplaced PID            the elements whose extents are no place on the screen
                                          (the toolkits' off-screen mark x or y -2147483648, or
                                          -1,-1,-1,-1): [{"role", "name", "path", "extents"}]
  app_observer.py status                  whether accessibility is on for the session
Each prints one JSON value.
"""

import json
import subprocess
import sys

if sys.argv[1:2] != ["status"]:  # asking the status alone must not touch the tree
    import pyatspi

    WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG,
                    pyatspi.ROLE_ALERT, pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_COLOR_CHOOSER,
                    pyatspi.ROLE_FONT_CHOOSER}
OFF_SCREEN = -2147483648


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


def text(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def walk(app):
    """Every element below the application's windows with its index path, in pre-order."""
    windows = [c for c in app if c is not None and c.getRole() in WINDOW_ROLES]

    def visit(node, path):
        yield node, path
        for i, child in enumerate(node):
            if child is not None:
                yield from visit(child, path + [i])
    for j, window in enumerate(windows):
        yield from visit(window, [j])


def element(pid, role, name):
    app = application(pid)
    for node, path in walk(app) if app is not None else ():
        if node.getRoleName() == role and node.name == name:
            states = node.getState()
            return {"extents": extents(node), "checked": states.contains(pyatspi.STATE_CHECKED),
                    "showing": states.contains(pyatspi.STATE_SHOWING), "text": text(node),
                    "path": path}
    return None


def unplaced(pid):
    app = application(pid)
    out = []
    for node, path in walk(app) if app is not None else ():
        e = extents(node)
        if e is not None and (OFF_SCREEN in e[:2] or e == [-1, -1, -1, -1]):
            out.append({"role": node.getRoleName(), "name": node.name, "path": path,
                        "extents": e})
    return out


def status():
    r = subprocess.run(["busctl", "--user", "get-property", "org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Status", "IsEnabled"], stdout=subprocess.PIPE)
    return r.stdout.decode().strip() == "b true"


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "element":
        result = element(int(args[0]), args[1], args[2])
    elif command == "unplaced":
        result = unplaced(int(args[0]))
    else:
        result = status()
    print(json.dumps(result))


if __name__ == "__main__":
    main()
