"""The GNOME virtual desktop's own keyboard, for the harness (run by the system Python, which has
GObject introspection): a headless mutter has a keyboard only while a remote desktop session
exists, and a client takes keyboard focus only from a keyboard that exists when it maps, so the
harness holds one session for the desktop's life, as a real desktop's keyboard would be.

Prints "ready" once the session runs, then answers "ok" to each command on standard input:
  tap EVDEV_CODE   presses and releases that key
  locks MASK       sets Caps Lock (2) and Num Lock (16) as MASK says
and ends at end of input.
"""

import sys

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
KEY_CAPSLOCK, KEY_NUMLOCK, KEY_LEFTSHIFT = 58, 69, 42


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(MUTTER, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None, 0, 10000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession",
                   reply="(o)").unpack()[0]
    call(session, SESSION, "Start")

    def tap(code):
        for state in (True, False):
            call(session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, state)))

    def lock_state(name):
        return call(session, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", (SESSION, name)), "(v)").unpack()[0]

    # Mutter's seat hands clients keyboard focus once a key of the session's keyboard went by: a
    # Shift tap, as a user's first touch of the keyboard would.
    tap(KEY_LEFTSHIFT)
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["tap"]:
            tap(int(words[1]))
        elif words[:1] == ["locks"]:
            mask = int(words[1])
            if lock_state("CapsLockState") != bool(mask & 2):
                tap(KEY_CAPSLOCK)
            if lock_state("NumLockState") != bool(mask & 16):
                tap(KEY_NUMLOCK)
        else:
            print(f"unknown command {line.strip()!r}", flush=True)
            continue
        print("ok", flush=True)
    call(session, SESSION, "Stop")


if __name__ == "__main__":
    main()
