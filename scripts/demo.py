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


def main():
    with VirtualDesktop() as desk:
        print(f"virtual desktop on DISPLAY={desk.env['DISPLAY']}\n")
        show("what the tool can do", ["help"], desk)
        show("Screen Recording on this desktop", ["request-screen-recording"], desk)
        show("Input Monitoring on this desktop", ["request-input-monitoring"], desk)
        show("an unknown subcommand", ["frobnicate"], desk)
    print("virtual desktop closed")


if __name__ == "__main__":
    main()
