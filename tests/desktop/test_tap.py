"""kestle-mac-tap on a real X desktop: xdotool's clicks at known points become exactly the
expected lines while the tap is on and nothing while it is off; applications still get every
click (a zenity button pressed while the tap runs); the display going away ends the stream with
exit status 0 and whole lines only. On Wayland no program sees another's clicks: the stream says
so and still obeys its commands. On GNOME kestle's shell extension shows the stream every click
before mutter delivers it; the session's own mouse (mutter's virtual devices, as every device of a
headless session is) clicks, so every line says "injected"."""

import ctypes
import json
import os
import select
import subprocess
import time
import unittest

from vdesk import VirtualDesktop, gnome_missing, on_kde, on_wayland, program, wayland_missing

# The system's own python3, which has pyatspi.
SYSTEM_PYTHON = "/usr/bin/python3"

READY = {"listen": True, "t": "ready", "tap": True}
ENABLED = {"t": "enabled"}

# Finds a push button of a process by name through the accessibility bus (an observer of our
# own making, independent of the programs) and prints its extents.
FIND_BUTTON = r"""
import json, sys, pyatspi
pid, name = int(sys.argv[1]), sys.argv[2]
def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == pid:
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(json.dumps([e.x, e.y, e.width, e.height]))
                sys.exit(0)
sys.exit(1)
"""


class TapStream:
    """kestle-mac-tap in the session, fed commands and read line by line; ended by its owner."""

    def __init__(self, desk, env=None):
        self.proc = desk.popen([program("kestle-mac-tap")], env={**desk.env, **(env or {})},
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
        self.buffer = b""

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def raw_line(self, timeout=10.0):
        """The next output line as bytes (without its line feed), or None."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def line(self, timeout=10.0):
        raw = self.raw_line(timeout)
        return None if raw is None else json.loads(raw)

    def finish(self, timeout=10.0):
        """Closes the input; returns (exit status, the output left, standard error)."""
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        return self.wait(timeout)

    def wait(self, timeout=10.0):
        status = self.proc.wait(timeout=timeout)
        rest = self.buffer + self.proc.stdout.read()
        err = self.proc.stderr.read()
        self.buffer = b""
        return status, rest, err

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


class XTest:
    """Button presses and releases through XTest on a connection of the test's own, sent at
    once, with no process start in the way."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)

    def button(self, press):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if press else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def click(x, y, kind="left", injected=True):
    return {"injected": injected, "type": kind, "x": x, "y": y}


class ClickStream(unittest.TestCase):
    def setUp(self):
        self.desk = VirtualDesktop().__enter__()
        self.addCleanup(self.desk.close)

    def stream(self):
        tap = TapStream(self.desk)
        self.addCleanup(tap.end)
        self.assertEqual(tap.line(), READY)
        return tap

    def xdotool(self, *args):
        r = self.desk.run(["xdotool", *args])
        self.assertEqual(r.returncode, 0, r.stderr)

    def expect(self, tap, *expected):
        for want in expected:
            self.assertEqual(tap.line(), want)

    def expect_nothing_then_enable(self, tap):
        """Nothing was written meanwhile: after a pause, "enable" answers first."""
        time.sleep(0.5)
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)

    def test_xdotool_clicks_give_exactly_their_lines(self):
        tap = self.stream()
        self.xdotool("mousemove", "20", "30", "click", "1")  # before "enable": not watched
        self.expect_nothing_then_enable(tap)

        self.xdotool("mousemove", "100", "150", "click", "1")
        self.expect(tap, click(100, 150), click(100, 150, "left-up"))
        # A right click is its press alone.
        self.xdotool("mousemove", "200", "250", "click", "3")
        self.expect(tap, click(200, 250, "right"))
        # Control makes a left press a secondary click; its release stays a left release.
        self.xdotool("mousemove", "300", "350", "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        self.expect(tap, click(300, 350, "right"), click(300, 350, "left-up"))
        # A drag: the press where it starts, the release where it ends, no moves in between.
        self.xdotool("mousemove", "400", "420", "mousedown", "1", "sleep", "0.3",
                     "mousemove", "600", "520", "sleep", "0.3", "mouseup", "1")
        self.expect(tap, click(400, 420), click(600, 520, "left-up"))
        # Middle button and wheel are no clicks of the stream.
        self.xdotool("mousemove", "10", "10", "click", "2", "click", "4", "click", "5")
        self.xdotool("mousemove", "700", "500", "click", "1")
        self.expect(tap, click(700, 500), click(700, 500, "left-up"))

        # Switched off: nothing, however the user clicks.
        tap.send("disable")
        time.sleep(0.3)
        self.xdotool("mousemove", "50", "60", "click", "1", "click", "3")
        self.expect_nothing_then_enable(tap)
        self.xdotool("mousemove", "70", "80", "click", "1")
        self.expect(tap, click(70, 80), click(70, 80, "left-up"))

        status, rest, err = tap.finish()
        self.assertEqual((status, rest, err), (0, b"", b""))

    def test_a_click_arriving_while_the_tap_flushes_is_reported_at_once(self):
        # Each press and release is made the moment the line before it was read, so it reaches
        # the tap while the tap finishes that line; Xlib's flushes and looks at its queue are made
        # 2 ms slower (a preloaded library) to widen that moment. Every line comes at once: none
        # waits for a later X event, as a click that arrived during a flush once did.
        tap = TapStream(self.desk, env={
            "LD_PRELOAD": program("libkestle-slow-xlib.so"),
            # In the sanitized build the preloaded library comes before the sanitizer's runtime.
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"})
        self.addCleanup(tap.end)
        self.assertEqual(tap.line(), READY)
        xtest = XTest(self.desk.env["DISPLAY"])
        self.addCleanup(xtest.close)
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)
        xtest.move(300, 200)
        for n in range(100):
            xtest.button(True)
            self.assertEqual(tap.line(timeout=5), click(300, 200), f"press {n}")
            xtest.button(False)
            self.assertEqual(tap.line(timeout=5), click(300, 200, "left-up"), f"release {n}")

    def test_a_left_handed_mapping_swaps_the_buttons(self):
        tap = self.stream()
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)
        # Changed while the tap listens: the physical left button now makes right clicks.
        r = self.desk.run(["xmodmap", "-e", "pointer = 3 2 1"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.xdotool("mousemove", "120", "130", "click", "1")
        self.expect(tap, click(120, 130, "right"))
        self.xdotool("mousemove", "140", "150", "click", "3")
        self.expect(tap, click(140, 150), click(140, 150, "left-up"))
        self.assertEqual(tap.finish(), (0, b"", b""))

    def test_the_application_below_still_gets_the_click(self):
        dialog = self.desk.start(["zenity", "--question", "--title", "Tap",
                                  "--text", "Press Yes"], capture=True)
        self.desk.window_of(dialog.pid)
        def yes_button():
            r = self.desk.run([SYSTEM_PYTHON, "-c", FIND_BUTTON, str(dialog.pid), "Yes"])
            return json.loads(r.stdout) if r.returncode == 0 else None
        x, y, w, h = self.desk.wait_for(yes_button, "the Yes button", timeout=60)
        cx, cy = x + w // 2, y + h // 2

        tap = self.stream()
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)
        self.xdotool("mousemove", str(cx), str(cy), "click", "1")
        self.expect(tap, click(cx, cy), click(cx, cy, "left-up"))
        # zenity answers Yes with exit status 0: the press reached it.
        self.assertEqual(dialog.wait(timeout=20), 0)
        self.assertEqual(tap.finish()[0], 0)

    def test_the_display_going_away_ends_the_stream(self):
        watching, idle = self.stream(), self.stream()
        watching.send("enable")
        self.assertEqual(watching.line(), ENABLED)
        self.xdotool("mousemove", "5", "6", "click", "1")
        self.expect(watching, click(5, 6), click(5, 6, "left-up"))

        xvfb = next(p for p in self.desk.procs if p.args[0] == "Xvfb")
        self.desk.stop(xvfb)
        # Both end by themselves, the input still open: status 0, nothing half written.
        for tap in (watching, idle):
            status, rest, err = tap.wait(timeout=20)
            self.assertEqual((status, rest, err), (0, b"", b""))


class NoClickStream:
    """Wayland (sway, KWin) shows no program another's clicks."""

    def test_no_tap_and_the_commands_still_answered(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            dialog = desk.start(["zenity", "--info", "--text", "Still clickable"])
            desk.window_of(dialog.pid)
            tap = TapStream(desk)
            self.addCleanup(tap.end)
            self.assertEqual(tap.line(), {"listen": False, "t": "ready", "tap": False})
            tap.send("enable")
            self.assertEqual(tap.line(), {"listen": False, "t": "perm"})
            # A click while the stream runs still reaches the dialog, and the stream stays
            # silent.
            find = ["a11y-find", "--pid", str(dialog.pid), "--text", "OK", "--role", "AXButton"]
            ok = desk.wait_for(lambda: desk.kestle(*find)[1]["matches"], "the OK button")[0]
            b = ok["bounds"]
            line = {"id": 1, "method": "click",
                    "params": {"x": b["x"] + b["width"] / 2, "y": b["y"] + b["height"] / 2}}
            desk.run([program("velloc-helper")], input=(json.dumps(line) + "\n").encode())
            self.assertEqual(dialog.wait(timeout=20), 0)
            tap.send("disable")
            tap.send("quit")
            self.assertEqual(tap.wait(), (0, b"", b""))


class ClickStreamOnGnome(unittest.TestCase):
    def setUp(self):
        missing = gnome_missing()
        if missing:
            self.skipTest(f"no GNOME desktop here: {missing}")
        self.desk = VirtualDesktop(desktop="gnome").__enter__()
        self.addCleanup(self.desk.close)

    def stream(self):
        tap = TapStream(self.desk)
        self.addCleanup(tap.end)
        self.assertEqual(tap.line(), READY)
        return tap

    def click(self, x, y, button=1):
        self.desk.mouse(f"move {x} {y}", f"down {button}", f"up {button}")

    def expect(self, tap, *expected):
        for want in expected:
            self.assertEqual(tap.line(), want)

    def test_the_session_mouse_gives_exactly_its_lines_and_the_dialog_its_click(self):
        dialog = self.desk.start(["zenity", "--question", "--title", "Tap",
                                  "--text", "Press Yes"], capture=True)
        self.desk.window_of(dialog.pid)

        def yes_button():
            r = self.desk.run([SYSTEM_PYTHON, "-c", FIND_BUTTON, str(dialog.pid), "Yes"])
            return json.loads(r.stdout) if r.returncode == 0 else None
        window = self.desk.window_of(dialog.pid)
        x, y, w, h = self.desk.wait_for(yes_button, "the Yes button", timeout=60)
        ox, oy = self.desk.extents_origin(window)
        cx, cy = ox + x + w // 2, oy + y + h // 2

        tap = self.stream()
        self.click(20, 300)  # before "enable": not watched
        time.sleep(0.5)
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)
        self.click(100, 150)
        self.expect(tap, click(100, 150), click(100, 150, "left-up"))
        self.click(200, 250, 3)
        self.expect(tap, click(200, 250, "right"))
        # Control makes a left press a secondary click; its release stays a left release.
        self.desk.session_keyboard("keysym-down ffe3")
        self.click(300, 350)
        self.desk.session_keyboard("keysym-up ffe3")
        self.expect(tap, click(300, 350, "right"), click(300, 350, "left-up"))
        # A drag: the press where it starts, the release where it ends; the middle button is no
        # click of the stream.
        self.desk.mouse("move 400 420", "down 1", "move 500 470", "move 600 520", "up 1")
        self.click(10, 300, 2)
        self.expect(tap, click(400, 420), click(600, 520, "left-up"))

        # Switched off: nothing; on again, the dialog's button, which still gets the click.
        tap.send("disable")
        self.click(50, 300)
        time.sleep(0.5)
        tap.send("enable")
        self.assertEqual(tap.line(), ENABLED)
        self.click(cx, cy)
        self.expect(tap, click(cx, cy), click(cx, cy, "left-up"))
        self.assertEqual(dialog.wait(timeout=20), 0)

        # The shell going away ends the stream: status 0, whole lines only.
        self.desk.stop_display_server()
        status, rest, err = tap.wait(timeout=20)
        self.assertEqual((status, rest, err), (0, b"", b""))


NoClickStreamOnWayland = on_wayland(NoClickStream)
NoClickStreamOnKde = on_kde(NoClickStream)

if __name__ == "__main__":
    unittest.main()
