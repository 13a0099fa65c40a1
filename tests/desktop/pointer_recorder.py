"""A test application that records the pointer, run by the system Python (GTK 3 through GObject
introspection): one window whose every button press and release, and every motion with a button
held, is printed as a JSON line in the window's own surface coordinates (from the corner of what
the toolkit draws, shadows included), once its window is shown: "ready" first.

usage: pointer_recorder.py TITLE
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def surface_point(event):
    """The event's point in its toplevel surface's coordinates."""
    x, y = event.x, event.y
    window = event.window
    while window is not None and window != window.get_effective_toplevel():
        dx, dy = window.get_position()
        x, y = x + dx, y + dy
        window = window.get_effective_parent()
    return round(x), round(y)


def report(kind, event):
    x, y = surface_point(event)
    print(json.dumps({"event": kind, "button": getattr(event, "button", 0), "x": x, "y": y}),
          flush=True)
    return True


def main():
    window = Gtk.Window(title=sys.argv[1])
    window.set_default_size(400, 300)
    area = Gtk.DrawingArea()
    area.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.BUTTON_RELEASE_MASK
                    | Gdk.EventMask.BUTTON1_MOTION_MASK)
    area.connect("button-press-event", lambda w, e: report("press", e))
    area.connect("button-release-event", lambda w, e: report("release", e))
    area.connect("motion-notify-event", lambda w, e: report("drag", e))
    window.add(area)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *a: print("ready", flush=True) or False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
