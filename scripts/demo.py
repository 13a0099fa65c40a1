"""The demo: a private virtual desktop with real applications, driven by the programs."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from vdesk import VirtualDesktop, program  # noqa: E402


def show(title, args, desk):
    status, _, raw = desk.kestle(*args)
    print(f"$ kestle-mac {' '.join(args)}    # {title}")
    print(f"{raw.decode()}    (exit {status})\n")


def helper_lines(desk, title, *lines):
    """Feeds velloc-helper request lines and prints each request with its answer."""
    text = "".join(json.dumps(line) + "\n" for line in lines)
    r = desk.run([program("velloc-helper")], input=text.encode(), timeout=60)
    answers = r.stdout.decode().splitlines()
    print(f"# velloc-helper: {title}")
    for i, line in enumerate(lines):
        answer = answers[i] if i < len(answers) else "(no answer)"
        if len(answer) > 300:
            answer = answer[:300] + f"... ({len(answer)} bytes)"
        print(f"> {json.dumps(line, ensure_ascii=False)}\n< {answer}")
    print()
    return [json.loads(a) for a in answers]


def find_button(node, title):
    if node.get("role") == "AXButton" and node.get("title") == title:
        return node
    for child in node.get("children", []):
        found = find_button(child, title)
        if found:
            return found
    return None


def helper_demo(desk):
    """Drives a real zenity dialog through velloc-helper: its tree, a click on OK, typing into an
    entry, a capture. Steps the Linux backend cannot do yet are reported and skipped."""
    helper_lines(desk, "permissions", {"id": 1, "method": "checkPermissions"})
    r = desk.run([program("access-probe")])
    print(f"$ access-probe\n{r.stdout.decode()}")

    dialog = desk.start(["zenity", "--info", "--text", "Hello from the demo"], capture=True)
    desk.window_of(dialog.pid)
    answers = helper_lines(desk, "the dialog's accessibility tree",
                           {"id": 2, "method": "traverseAccessibilityTree",
                            "params": {"pid": dialog.pid, "maxElements": 200}})
    result = answers[0].get("result", {}) if answers else {}
    ok = find_button(result.get("tree", {}), "OK")
    if ok and "position" in ok and "size" in ok:
        x = ok["position"]["x"] + ok["size"]["width"] / 2
        y = ok["position"]["y"] + ok["size"]["height"] / 2
        helper_lines(desk, "click the OK button", {"id": 3, "method": "click", "params": {"x": x, "y": y}})
        try:
            print(f"zenity exited with status {dialog.wait(timeout=10)}\n")
        except subprocess.TimeoutExpired:
            print("zenity is still open: the click did not reach it (input backend not available)\n")
    else:
        print("no OK button in the tree: the accessibility backend is not available yet\n")
    desk.stop(dialog)

    entry = desk.start(["zenity", "--entry", "--text", "Your name"], capture=True)
    window = desk.window_of(entry.pid)
    desk.run(["xdotool", "windowactivate", "--sync", str(window)])
    helper_lines(desk, "type into a real entry and press Return",
                 {"id": 4, "method": "type", "params": {"text": "Zoë ✓"}},
                 {"id": 5, "method": "pressKey", "params": {"key": "Return"}})
    try:
        out, _ = entry.communicate(timeout=5)
        print(f"zenity printed {out.decode().strip()!r}\n")
    except subprocess.TimeoutExpired:
        print("zenity is still open: the keys did not reach it (input backend not available)\n")
    desk.stop(entry)

    helper_lines(desk, "capture the screen", {"id": 6, "method": "captureScreen"})
    helper_lines(desk, "launch an application and list the windows",
                 {"id": 7, "method": "openApp", "params": {"bundleId": "gtk3-widget-factory"}},
                 {"id": 8, "method": "getWindowList"})


def main():
    with VirtualDesktop() as desk:
        print(f"virtual desktop on DISPLAY={desk.env['DISPLAY']}\n")
        show("what the tool can do", ["help"], desk)
        show("Screen Recording on this desktop", ["request-screen-recording"], desk)
        show("Input Monitoring on this desktop", ["request-input-monitoring"], desk)
        show("an unknown subcommand", ["frobnicate"], desk)
        helper_demo(desk)
    print("virtual desktop closed")


if __name__ == "__main__":
    main()
