"""Opens N plain top-level X windows, each with a title, a class and this process's pid, and keeps
them until standard input closes. A light stand-in for N open application windows."""

import ctypes
import os
import sys

xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                     ctypes.c_ulong]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                 ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

PROP_MODE_REPLACE = 0


def main():
    count = int(sys.argv[1])
    d = xlib.XOpenDisplay(None)
    if not d:
        sys.exit("no display")
    root = xlib.XDefaultRootWindow(d)
    atom = lambda name: xlib.XInternAtom(d, name.encode(), 0)
    utf8, cardinal, string = atom("UTF8_STRING"), atom("CARDINAL"), atom("STRING")
    pid = (ctypes.c_long * 1)(os.getpid())
    for n in range(count):
        w = xlib.XCreateSimpleWindow(d, root, 20 + 7 * n, 20 + 5 * n, 300, 200, 0, 0, 0xFFFFFF)
        title = f"Window {n} \u2014 bench".encode()
        xlib.XChangeProperty(d, w, atom("_NET_WM_NAME"), utf8, 8, PROP_MODE_REPLACE, title,
                             len(title))
        xlib.XChangeProperty(d, w, atom("WM_NAME"), string, 8, PROP_MODE_REPLACE,
                             f"Window {n}".encode(), len(f"Window {n}"))
        cls = b"bench\0Bench\0"
        xlib.XChangeProperty(d, w, atom("WM_CLASS"), string, 8, PROP_MODE_REPLACE, cls, len(cls))
        xlib.XChangeProperty(d, w, atom("_NET_WM_PID"), cardinal, 32, PROP_MODE_REPLACE, pid, 1)
        xlib.XMapWindow(d, w)
    xlib.XSync(d, 0)
    print("ready", flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
