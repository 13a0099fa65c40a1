"""The demo: a private virtual desktop with real applications, driven by the programs."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from vdesk import VirtualDesktop  # noqa: E402


def show(title, args, desk):
    status, _, raw = desk.kestle(*args)
    print(f"$ kestle-mac {' '.join(args)}    # {title}")
    print(f"{raw.decode()}    (exit {status})\n")


def fill_a_dialog(desk):
    """Finds a real zenity entry dialog, fills its field and presses OK."""
    zenity = desk.start(["zenity", "--entry", "--title", "Greeting", "--text", "Your name:",
                         "--entry-text", "Type here"], capture=True)
    desk.window_of(zenity.pid)
    pid = str(zenity.pid)
    desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "OK")[1]["count"],
                  "the dialog's accessibility tree")
    field = ["a11y-find", "--pid", pid, "--text", "type here", "--role", "AXTextField"]
    show("the dialog's text field", field, desk)
    ok = ["a11y-find", "--pid", pid, "--text", "OK", "--role", "AXButton"]
    show("its OK button", ok, desk)
    field_path = ",".join(map(str, desk.kestle(*field)[1]["matches"][0]["path"]))
    ok_path = ",".join(map(str, desk.kestle(*ok)[1]["matches"][0]["path"]))
    show("fill the field", ["a11y-set-value", "--pid", pid, "--path", field_path, "--value",
                            "Grüße ✓ café"], desk)
    show("press OK", ["a11y-press", "--pid", pid, "--path", ok_path], desk)
    out, _ = zenity.communicate(timeout=20)
    print(f"zenity printed {out.decode()!r} and exited with status {zenity.returncode}\n")


def main():
    with VirtualDesktop() as desk:
        print(f"virtual desktop on DISPLAY={desk.env['DISPLAY']}\n")
        show("what the tool can do", ["help"], desk)
        show("Screen Recording on this desktop", ["request-screen-recording"], desk)
        show("Input Monitoring on this desktop", ["request-input-monitoring"], desk)
        show("an unknown subcommand", ["frobnicate"], desk)
        fill_a_dialog(desk)
    print("virtual desktop closed")


if __name__ == "__main__":
    main()
