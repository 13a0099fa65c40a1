"""velloc-helper and access-probe on a real desktop: a zenity dialog's tree, a click on its OK
button, text typed into a real entry, a screen capture, launching gtk3-widget-factory and finding
its window, on X11 and on Wayland. Each result is checked through an observer of its own (the
dialog's exit and output, xdotool or swaymsg, the PNG's header).

The helper only calls the platform layer; where the Linux backend cannot do something yet (no
accessibility, input, window list or capture program), the test says so and is skipped rather
than failing on a missing piece."""

import base64
import json
import os
import select
import struct
import unittest

from vdesk import VirtualDesktop, on_each_desktop, program

OK_TEXT = "Confirm the dialog"
RECORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pointer_recorder.py")


def requests(desk, *lines, timeout=60):
    """Runs velloc-helper with one request per line; returns (answers, standard error)."""
    text = "".join(json.dumps(line) + "\n" for line in lines)
    r = desk.run([program("velloc-helper")], input=text.encode(), timeout=timeout)
    answers = [json.loads(line) for line in r.stdout.decode().splitlines() if line.strip()]
    return answers, r.stderr.decode()


def call(desk, method, params=None, timeout=60):
    line = {"id": 1, "method": method}
    if params is not None:
        line["params"] = params
    answers, _ = requests(desk, line, timeout=timeout)
    return answers[0] if answers else None


def walk(node):
    yield node
    for child in node.get("children", []):
        yield from walk(child)


class HelperOnRealDesktop:
    def need_tree(self, desk, pid):
        """The app's tree; skips when the accessibility backend answers nothing."""
        def tree():
            answer = call(desk, "traverseAccessibilityTree", {"pid": pid})
            result = answer["result"]
            return result if result["elementCount"] > 1 else None
        try:
            return desk.wait_for(tree, "the application's accessibility tree", timeout=10)
        except TimeoutError:
            self.skipTest("accessibility backend not available")

    def need_input(self, desk):
        """Skips when synthesised pointer events do not reach the display server. sway tells no
        client where the pointer is: there the click's effect is the only check."""
        call(desk, "moveMouse", {"x": 3, "y": 4})
        if desk.pointer() is None:
            return
        moved = desk.pointer() == (3, 4)
        call(desk, "moveMouse", {"x": 5, "y": 7})
        if not (moved and desk.pointer() == (5, 7)):
            self.skipTest("input backend not available")

    def test_zenity_ok_button_found_and_clicked(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            dialog = desk.start(["zenity", "--info", "--text", OK_TEXT], capture=True)
            desk.window_of(dialog.pid)
            tree = self.need_tree(desk, dialog.pid)
            self.assertEqual(tree["pid"], dialog.pid)
            self.assertEqual(tree["tree"]["role"], "AXApplication")
            buttons = [n for n in walk(tree["tree"])
                       if n.get("role") == "AXButton" and n.get("title") == "OK"]
            self.assertEqual(len(buttons), 1, tree)
            ok = buttons[0]
            self.assertIn("position", ok)
            self.assertIn("size", ok)
            self.assertTrue(ok["enabled"])
            self.assertTrue(any(n.get("title") == OK_TEXT or n.get("value") == OK_TEXT
                                for n in walk(tree["tree"])))

            self.need_input(desk)
            x = ok["position"]["x"] + ok["size"]["width"] / 2
            y = ok["position"]["y"] + ok["size"]["height"] / 2
            answer = call(desk, "click", {"x": x, "y": y})
            self.assertEqual(answer, {"id": 1, "result": {"success": True, "x": x, "y": y}})
            self.assertEqual(dialog.wait(timeout=10), 0)

    def test_bounds_cut_the_real_tree(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            dialog = desk.start(["zenity", "--info", "--text", OK_TEXT])
            desk.window_of(dialog.pid)
            self.need_tree(desk, dialog.pid)
            result = call(desk, "traverseAccessibilityTree", {"pid": dialog.pid, "maxDepth": 1})
            self.assertEqual(result["result"]["elementCount"], 1)
            self.assertTrue(result["result"]["truncated"])
            self.assertEqual(result["result"]["tree"]["children"], [])
            result = call(desk, "traverseAccessibilityTree", {"pid": dialog.pid, "maxElements": 3})
            self.assertEqual(result["result"]["elementCount"], 3)
            self.assertEqual(len(list(walk(result["result"]["tree"]))), 3)

    def test_typed_text_reaches_a_real_entry(self):
        text = "Hé! ✓ 👨‍👩‍👧 Ω 世"
        with VirtualDesktop(desktop=self.desktop) as desk:
            dialog = desk.start(["zenity", "--entry", "--text", "Name"], capture=True)
            window = desk.window_of(dialog.pid)
            self.need_input(desk)
            desk.activate(window)
            answers, _ = requests(
                desk,
                {"id": 1, "method": "type", "params": {"text": text, "delayMs": 20}},
                {"id": 2, "method": "pressKey", "params": {"key": "Return"}})
            self.assertEqual(answers[0], {"id": 1, "result": {"success": True, "length": 11}})
            self.assertEqual(answers[1]["id"], 2)
            out, _ = dialog.communicate(timeout=10)
            self.assertEqual(dialog.returncode, 0)
            self.assertEqual(out.decode().rstrip("\n"), text)

    def test_capture_is_a_png_of_the_screen(self):
        if not os.path.exists(os.path.join(os.path.dirname(program("velloc-helper")),
                                           "frame-grabber")):
            self.skipTest("capture program not built")
        with VirtualDesktop(width=1024, height=768, desktop=self.desktop) as desk:
            answer = call(desk, "captureScreen")
            if "error" in answer:
                self.fail(answer)
            result = answer["result"]
            self.assertEqual((result["width"], result["height"]), (1024, 768))
            self.assertEqual(result["format"], "png")
            png = base64.b64decode(result["imageBase64"], validate=True)
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", png[16:24]), (1024, 768))

    def test_open_app_then_find_its_window(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            answer = call(desk, "openApp", {"bundleId": "gtk3-widget-factory"})
            self.assertIn("result", answer, answer)
            pid = answer["result"]["pid"]
            self.assertGreater(pid, 0)
            desk.window_of(pid)  # the display server shows its window

            # Opened again, the running one is activated and reported.
            again = call(desk, "openApp", {"name": "gtk3-widget-factory"})
            self.assertEqual(again, {"id": 1, "result": {"success": True, "pid": pid}})

            listing = call(desk, "getWindowList")
            if listing.get("error", {}).get("message") == "Failed to get window list":
                self.skipTest("window list backend not available")
            mine = [w for w in listing["result"]["windows"] if w["ownerPid"] == pid]
            self.assertTrue(mine, listing)
            self.assertTrue(set(mine[0]["bounds"]) >= {"X", "Y", "Width", "Height"})

    def test_access_probe_and_check_permissions_report_this_session(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            probe = program("access-probe")
            r = desk.run([probe])
            self.assertEqual(r.returncode, 0)
            self.assertEqual(r.stderr, b"")
            report = json.loads(r.stdout)
            self.assertEqual(report, {"accessibility": True, "screenRecording": True,
                                      "processPath": probe, "bundleId": "com.velloc.host"})
            self.assertTrue(r.stdout.endswith(b"}\n"))
            self.assertIn(b"\\/", r.stdout)

            answers, err = requests(desk, {"id": 1, "method": "checkPermissions"})
            self.assertEqual(err, "")
            self.assertEqual(answers[0]["result"]["accessibility"], True)
            self.assertEqual(answers[0]["result"]["screenRecording"], True)
            self.assertEqual(answers[0]["result"]["bundleId"], "com.velloc.host")


class Lines:
    """A process's output, line by line, each waited for at most `timeout` seconds."""

    def __init__(self, proc, timeout=20.0):
        self.fd, self.timeout, self.buffer = proc.stdout.fileno(), timeout, b""

    def next(self):
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.fd], [], [], self.timeout)
            chunk = os.read(self.fd, 65536) if ready else b""
            if not chunk:
                raise AssertionError("the application recorded nothing more")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line


class PointerLanding:
    """velloc-helper's clicks and drags land where a real application records them: a GTK window
    that prints every press, release and move with a button held, in its own coordinates, set
    against where the display server shows the window."""

    def test_clicks_and_drags_land_at_their_points(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            recorder = desk.start(["/usr/bin/python3", RECORDER, "Recorder"], capture=True)
            lines = Lines(recorder)
            self.assertEqual(lines.next(), b"ready")
            window = desk.window_of(recorder.pid)
            desk.wait_for(lambda: desk.active_window() == window, "the recorder in front")
            area = desk.client_area(window)
            ox, oy = desk.surface_origin(window)
            cx, cy = area[0] + area[2] // 2, area[1] + area[3] * 2 // 3

            def until_release():
                """The events up to the next release, in global coordinates."""
                events = []
                while not events or events[-1][0] != "release":
                    e = json.loads(lines.next())
                    events.append((e["event"], e["button"], e["x"] + ox, e["y"] + oy))
                return events

            self.assertEqual(call(desk, "click", {"x": cx, "y": cy})["result"]["success"], True)
            clicked = until_release()
            self.assertEqual([e for e in clicked if e[0] != "drag"],
                             [("press", 1, cx, cy), ("release", 1, cx, cy)])
            start, end = (cx - 60, cy - 20), (cx + 60, cy + 20)
            answer = call(desk, "dragMouse", {"startX": start[0], "startY": start[1],
                                              "endX": end[0], "endY": end[1]})
            self.assertEqual(answer["result"]["success"], True, answer)
            events = until_release()
            self.assertEqual(events[0], ("press", 1, *start))
            self.assertEqual(events[-1], ("release", 1, *end))
            moves = [(x, y) for kind, _, x, y in events[1:-1] if kind == "drag"]
            self.assertIn(end, moves)
            # Every move lies on the way from one end to the other.
            for x, y in moves:
                self.assertTrue(start[0] <= x <= end[0] and start[1] <= y <= end[1], (x, y))
            desk.stop(recorder)


HelperOnX11, HelperOnWayland, HelperOnGnome, HelperOnKde = on_each_desktop(HelperOnRealDesktop)
(PointerLandingOnX11, PointerLandingOnWayland, PointerLandingOnGnome,
 PointerLandingOnKde) = on_each_desktop(PointerLanding)

if __name__ == "__main__":
    unittest.main()
