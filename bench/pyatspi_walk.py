"""The peer of the search benchmark: a pyatspi walk over one process's tree that reads what the
search reads of every element (role, name, description, value, children) and matches nothing.

usage: pyatspi_walk.py PID ROUNDS   prints {"elements": n, "seconds": [s, ...]}
"""

import json
import sys
import time

import pyatspi

WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_COLOR_CHOOSER, pyatspi.ROLE_FONT_CHOOSER}
TEXT_ROLES = {pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_SPIN_BUTTON,
              pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_DOCUMENT_TEXT,
              pyatspi.ROLE_EDITBAR, pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC,
              pyatspi.ROLE_CAPTION, pyatspi.ROLE_HEADING}
NEEDLE = "zzz-no-such-text"


def value_of(node, role):
    try:
        if role in TEXT_ROLES:
            return node.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    try:
        return str(node.queryValue().currentValue)
    except NotImplementedError:
        pass
    states = node.getState()
    if states.contains(pyatspi.STATE_CHECKABLE):
        return "1" if states.contains(pyatspi.STATE_CHECKED) else "0"
    return None


def walk(app):
    count = 0
    stack = [c for c in app if c is not None and c.getRole() in WINDOW_ROLES][::-1]
    while stack:
        node = stack.pop()
        count += 1
        role = node.getRole()
        texts = (node.name, node.description, value_of(node, role))
        if any(t and NEEDLE in t.lower() for t in texts):
            return count
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
        stack.extend(c for c in reversed(children) if c is not None)
    return count


def main():
    pid, rounds = int(sys.argv[1]), int(sys.argv[2])
    app = next(a for a in pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == pid)
    seconds = []
    elements = 0
    for _ in range(rounds):
        start = time.perf_counter()
        elements = walk(app)
        seconds.append(time.perf_counter() - start)
    print(json.dumps({"elements": elements, "seconds": seconds}))


if __name__ == "__main__":
    main()
