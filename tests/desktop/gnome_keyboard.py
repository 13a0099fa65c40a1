"""The GNOME virtual desktop's own keyboard and mouse, for the harness (run by the system Python, which has
GObject introspection): a headless mutter has a keyboard only while a remote desktop session
exists, and a client takes keyboard focus only from a keyboard that exists when it maps, so the
harness holds one session for the desktop's life, as a real desktop's keyboard would be.

Prints "ready" once the session runs, then answers "ok" to each command on standard input:
  tap EVDEV_CODE        presses and releases that key
  keysym HEX            presses and releases the key of that keysym in the current layout
  combo HEX HEX         holds the first keysym's key while it taps the second's (ctrl+a)
  keysym-down HEX, keysym-up HEX   presses or releases the key of that keysym
  locks MASK            sets Caps Lock (2) and Num Lock (16) as MASK says
  button N down|up      presses or releases mouse button N (1 left, 2 middle, 3 right)
  move X Y              moves the pointer to (X, Y) on the primary monitor
and ends at end of input.
"""

import sys

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"
KEY_CAPSLOCK, KEY_NUMLOCK, KEY_LEFTSHIFT = 58, 69, 42
BUTTONS = {1: 272, 2: 274, 3: 273}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(MUTTER, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None, 0, 10000, None)

    session = call("/org/gnome/Mutter/RemoteDesktop", MUTTER, "CreateSession",
                   reply="(o)").unpack()[0]
    session_id = call(session, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", (SESSION, "SessionId")), "(v)").unpack()[0]
    # Absolute pointer motion is given on a screen cast stream of the same session.
    cast = bus.call_sync("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                         "org.gnome.Mutter.ScreenCast", "CreateSession",
                         GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                   GLib.Variant("s", session_id)},)),
                         GLib.VariantType("(o)"), 0, 10000, None).unpack()[0]
    stream = bus.call_sync("org.gnome.Mutter.ScreenCast", cast,
                           "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                           GLib.Variant("(sa{sv})", ("", {})), GLib.VariantType("(o)"), 0,
                           10000, None).unpack()[0]
    call(session, SESSION, "Start")

    def tap(code):
        for state in (True, False):
            call(session, SESSION, "NotifyKeyboardKeycode", GLib.Variant("(ub)", (code, state)))

    def keysym(value, state):
        call(session, SESSION, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (value, state)))

    def lock_state(name):
        return call(session, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", (SESSION, name)), "(v)").unpack()[0]

    # Mutter's seat hands clients keyboard focus once a key of the session's keyboard went by: a
    # Shift tap, as a user's first touch of the keyboard would. The seat gains a pointer with the
    # first motion: a client that maps before takes its pointer then, and loses the first click.
    tap(KEY_LEFTSHIFT)
    call(session, SESSION, "NotifyPointerMotionAbsolute",
         GLib.Variant("(sdd)", (stream, 200.0, 300.0)))
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["tap"]:
            tap(int(words[1]))
        elif words[:1] == ["keysym"]:
            keysym(int(words[1], 16), True)
            keysym(int(words[1], 16), False)
        elif words[:1] in (["keysym-down"], ["keysym-up"]):
            keysym(int(words[1], 16), words[0] == "keysym-down")
        elif words[:1] == ["combo"]:
            held, key = int(words[1], 16), int(words[2], 16)
            keysym(held, True)
            keysym(key, True)
            keysym(key, False)
            keysym(held, False)
        elif words[:1] == ["move"]:
            call(session, SESSION, "NotifyPointerMotionAbsolute",
                 GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
        elif words[:1] == ["button"]:
            call(session, SESSION, "NotifyPointerButton",
                 GLib.Variant("(ib)", (BUTTONS[int(words[1])], words[2] == "down")))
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
