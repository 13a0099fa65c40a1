"""Fills every output of a Wayland session with a tile, for the capture tests on desktops without
a background of their own to set (KWin without Plasma): one undecorated full-screen window per
monitor, each tiled from its own corner. It only sets the scene; it is never part of the programs.

usage: /usr/bin/python3 tile_window.py TILE.png      (runs until it is ended)
"""

import sys

import cairo
import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def main():
    tile = cairo.ImageSurface.create_from_png(sys.argv[1])
    display = Gdk.Display.get_default()
    for index in range(display.get_n_monitors()):
        window = Gtk.Window(title=f"tile {index}")
        window.set_decorated(False)
        area = Gtk.DrawingArea()

        def draw(widget, cr):
            pattern = cairo.SurfacePattern(tile)
            pattern.set_extend(cairo.EXTEND_REPEAT)
            pattern.set_filter(cairo.FILTER_NEAREST)
            cr.set_source(pattern)
            cr.paint()
        area.connect("draw", draw)
        window.add(area)
        window.show_all()
        window.fullscreen_on_monitor(window.get_screen(), index)
    Gtk.main()


if __name__ == "__main__":
    main()
