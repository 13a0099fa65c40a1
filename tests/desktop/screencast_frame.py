"""An independent view of the GNOME desktop's pixels, for the tests (run by the system Python,
which has GObject introspection): one frame of mutter's screen cast of the primary monitor, or of
an area, taken with GStreamer's PipeWire source and written as a PNG. Nothing of kestle's takes
part.

usage: screencast_frame.py OUT.png [X Y WIDTH HEIGHT]    (an area in mutter's layout coordinates)
"""

import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

CAST = "org.gnome.Mutter.ScreenCast"


def main():
    out = sys.argv[1]
    area = [int(v) for v in sys.argv[2:6]]
    Gst.init(None)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(path, interface, method, args=None, reply=None):
        return bus.call_sync(CAST, path, interface, method, args,
                             GLib.VariantType(reply) if reply else None, 0, 10000, None)

    session = call("/org/gnome/Mutter/ScreenCast", CAST, "CreateSession",
                   GLib.Variant("(a{sv})", ({},)), "(o)").unpack()[0]
    hidden = {"cursor-mode": GLib.Variant("u", 0)}
    if area:
        stream = call(session, CAST + ".Session", "RecordArea",
                      GLib.Variant("(iiiia{sv})", (*area, hidden)), "(o)").unpack()[0]
    else:
        stream = call(session, CAST + ".Session", "RecordMonitor",
                      GLib.Variant("(sa{sv})", ("", hidden)), "(o)").unpack()[0]
    loop = GLib.MainLoop()
    node = []

    def added(connection, sender, path, interface, signal, params):
        node.append(params.unpack()[0])
        loop.quit()
    bus.signal_subscribe(CAST, CAST + ".Stream", "PipeWireStreamAdded", stream, None,
                         Gio.DBusSignalFlags.NONE, added)
    call(session, CAST + ".Session", "Start")
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()
    if not node:
        sys.exit("mutter gave the screen cast no stream")
    pipeline = Gst.parse_launch(
        f"pipewiresrc path={node[0]} num-buffers=1 ! videoconvert ! video/x-raw,format=RGB "
        f"! pngenc ! filesink location={out}")
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        20 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    call(session, CAST + ".Session", "Stop")
    if message is None or message.type != Gst.MessageType.EOS:
        sys.exit(f"no frame came: {message.parse_error() if message else 'timed out'}")


if __name__ == "__main__":
    main()
