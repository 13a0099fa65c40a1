"""A second PNG reader for the capture tests: GdkPixbuf (Debian's gdk-pixbuf, through python3-gi),
whose PNG loader has nothing in common with our encoder or with pngread.py.

usage: /usr/bin/python3 pixbuf_read.py FILE
prints "WIDTH HEIGHT CHANNELS" and a line feed, then the pixels, rows packed without padding.
"""

import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

image = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
width, height, channels = image.get_width(), image.get_height(), image.get_n_channels()
stride, pixels = image.get_rowstride(), image.get_pixels()
sys.stdout.buffer.write(f"{width} {height} {channels}\n".encode())
for y in range(height):
    sys.stdout.buffer.write(pixels[y * stride:y * stride + width * channels])
