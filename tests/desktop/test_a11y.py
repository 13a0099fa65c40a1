"""Accessibility search, press and set-value on real applications of the virtual desktop, X11,
Wayland and KDE alike, checked through the applications' own output, the display server's geometry
and an independent AT-SPI reader."""

import json
import os
import subprocess
import time
import unittest

from vdesk import VirtualDesktop, on_each_desktop, program

OBSERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_observer.py")
SYSTEM_PYTHON = "/usr/bin/python3"


def observe(desk, pid, paths):
    """What pyatspi finds at each index path of the process's tree."""
    r = desk.run([SYSTEM_PYTHON, OBSERVER, str(pid)] + [",".join(map(str, p)) for p in paths],
                 timeout=300)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return json.loads(r.stdout)


def inside(bounds, area):
    x, y, w, h = area
    return (bounds["x"] >= x and bounds["y"] >= y and bounds["x"] + bounds["width"] <= x + w
            and bounds["y"] + bounds["height"] <= y + h)


class ZenityEntry:
    def test_find_fill_and_confirm_a_real_dialog(self):
        text = "Grüße ✓ café"
        with VirtualDesktop(desktop=self.desktop) as desk:
            zenity = desk.start(["zenity", "--entry", "--title", "Greeting", "--text",
                                 "Your name:", "--entry-text", "Type here"], capture=True)
            window = desk.window_of(zenity.pid)
            pid = str(zenity.pid)

            def find(*args):
                status, out, raw = desk.kestle("a11y-find", "--pid", pid, *args)
                self.assertEqual(status, 0, raw)
                return out

            ok = desk.wait_for(lambda: find("--text", "OK", "--role", "AXButton")["matches"],
                               "the dialog's OK button")[0]
            self.assertEqual((ok["role"], ok["title"], ok["app"]),
                             ("AXButton", "OK", desk.app_name("zenity")))
            field = find("--text", "type here", "--role", "AXTextField")["matches"][0]
            self.assertEqual((field["title"], field["value"]), (None, "Type here"))

            # Both lie inside the dialog's client area, exactly where pyatspi sees them. On Wayland
            # pyatspi gets the toolkit's own extents, relative to the window (GTK puts the tiled
            # window at 0,0), and the window's place comes from sway, from mutter on GNOME, or
            # from KWin.
            area = desk.client_area(window)
            for match in (ok, field):
                self.assertTrue(inside(match["bounds"], area), (match, area))
            seen = observe(desk, zenity.pid, [ok["path"], field["path"]])
            dx, dy = desk.extents_origin(window)
            for match, other in zip((ok, field), seen):
                b = match["bounds"]
                x, y, w, h = other["extents"]
                self.assertEqual([b["x"], b["y"], b["width"], b["height"]], [x + dx, y + dy, w, h])
            self.assertEqual(seen[0]["name"], "OK")

            status, out, raw = desk.kestle("a11y-set-value", "--pid", pid, "--path",
                                           ",".join(map(str, field["path"])), "--value", text)
            self.assertEqual((status, out),
                             (0, {"ok": True, "previous": "Type here", "strategy": "value"}), raw)

            status, out, raw = desk.kestle("a11y-press", "--pid", pid, "--path",
                                           ",".join(map(str, ok["path"])))
            self.assertEqual((status, raw), (0, b'{"ok":true}'))
            stdout, _ = zenity.communicate(timeout=20)
            self.assertEqual(zenity.returncode, 0)
            self.assertEqual(stdout.decode(), text + "\n")

    def test_a_stopped_application_answers_with_nothing_instead_of_hanging(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            zenity = desk.start(["zenity", "--entry", "--text", "Stuck"])
            desk.window_of(zenity.pid)
            pid = str(zenity.pid)
            desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "Stuck")[1]
                          ["count"], "the dialog's tree")
            os.kill(zenity.pid, 19)  # SIGSTOP
            try:
                status, out, raw = desk.kestle("a11y-find", "--pid", pid, "--text", "Stuck",
                                               timeout=60)
                self.assertEqual((status, out["count"]), (0, 0), raw)
                status, out, raw = desk.kestle("a11y-press", "--pid", pid, "--path", "0",
                                               timeout=60)
                self.assertEqual((status, out["error"]),
                                 (3, "path out of bounds (UI may have changed; re-fetch tree)"))
                # The helper's walk still answers with the application it could not read, and
                # its first read gives up after the walk's 2-second time-out, as every later read
                # would, not after the 6-second default.
                line = {"id": 1, "method": "traverseAccessibilityTree", "params": {"pid": zenity.pid}}
                started = time.monotonic()
                r = desk.run([program("velloc-helper")], input=(json.dumps(line) + "\n").encode(),
                             timeout=60)
                took = time.monotonic() - started
                self.assertEqual(json.loads(r.stdout)["result"]["elementCount"], 1, r.stdout)
                self.assertLess(took, 5.0)
            finally:
                os.kill(zenity.pid, 18)  # SIGCONT


class WidgetFactory:
    def test_fifty_matches_found_again_by_their_paths(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            factory = desk.start(["gtk3-widget-factory"])
            desk.window_of(factory.pid)
            pid = str(factory.pid)

            def find_all():
                status, out, raw = desk.kestle("a11y-find", "--pid", pid, "--text", "e", "--all")
                self.assertEqual(status, 0, raw)
                return out if out["truncated"] else None

            out = desk.wait_for(find_all, "a full tree")
            self.assertEqual(out["count"], 50)
            matches = out["matches"]
            self.assertEqual(len({tuple(m["path"]) for m in matches}), 50)

            # An independent reader finds each at the same path, with the same name.
            seen = observe(desk, factory.pid, [m["path"] for m in matches])
            for match, other in zip(matches, seen):
                self.assertIsNotNone(other, match)
                self.assertEqual(match["title"], other["name"] or None, match)

            # A fresh process finds them again: elements without a press action say so, which
            # only an element that was found can do. (An entry's icon is an image that has one.)
            quiet = [m for m, other in zip(matches, seen)
                     if m["role"] in ("AXStaticText", "AXImage") and not other["actions"]]
            self.assertTrue(quiet)
            for m in quiet:
                status, out, raw = desk.kestle("a11y-press", "--pid", pid, "--path",
                                               ",".join(map(str, m["path"])))
                self.assertEqual((status, out.get("error")), (3, "unsupported attribute (press)"),
                                 m)

            # Pressing a check box toggles it (read back independently), and again restores it.
            box = next(m for m, other in zip(matches, seen)
                       if m["title"] == "checkbutton" and other["sensitive"])
            before = observe(desk, factory.pid, [box["path"]])[0]["checked"]
            for expected in (not before, before):
                status, _, raw = desk.kestle("a11y-press", "--pid", pid, "--path",
                                             ",".join(map(str, box["path"])))
                self.assertEqual((status, raw), (0, b'{"ok":true}'))
                desk.wait_for(lambda: observe(desk, factory.pid, [box["path"]])[0]["checked"]
                              == expected, "the check box to change")


(ZenityEntryOnX11, ZenityEntryOnWayland, ZenityEntryOnGnome,
 ZenityEntryOnKde) = on_each_desktop(ZenityEntry)
(WidgetFactoryOnX11, WidgetFactoryOnWayland, WidgetFactoryOnGnome,
 WidgetFactoryOnKde) = on_each_desktop(WidgetFactory)

if __name__ == "__main__":
    unittest.main()
