"""Opens N GTK top-level windows, each with its own title, in one process, and keeps them until
standard input closes: a stand-in for N open application windows on either desktop (X11 or
Wayland, as GDK_BACKEND says). Run with the system's python3, which has PyGObject."""

import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    count = int(sys.argv[1])
    windows = []
    for n in range(count):
        w = Gtk.Window(title=f"Window {n} \u2014 bench")
        w.set_default_size(300, 200)
        w.show()
        windows.append(w)
    print("ready", flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(Gtk.main_quit)),
                     daemon=True).start()
    Gtk.main()


if __name__ == "__main__":
    main()
