"""An independent reader of text fields, run inside the session with the system's python3 and
pyatspi: prints, as one JSON array, the text of every editable text field of the process PID in
tree order.

usage: atspi_text.py PID
"""

import json
import sys

import pyatspi

TEXT_ROLES = {pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT}


def fields(node, depth=0):
    if node is None or depth > 40:
        return
    if node.getRole() in TEXT_ROLES and node.getState().contains(pyatspi.STATE_EDITABLE):
        yield node
    for child in node:
        yield from fields(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    texts = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            for field in fields(app):
                text = field.queryText()
                texts.append(text.getText(0, text.characterCount))
    print(json.dumps(texts))


if __name__ == "__main__":
    main()
