"""The placement and desktop-state subcommands on real applications of the virtual desktop,
checked through X11 (xwininfo, xprop, xdotool), an independent AT-SPI reader (pyatspi) and what
the applications themselves do."""

import json
import os
import re
import shutil
import tempfile
import unittest

from vdesk import VirtualDesktop

OBSERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "placement_observer.py")
SYSTEM_PYTHON = "/usr/bin/python3"


def observe(desk, *args):
    r = desk.run([SYSTEM_PYTHON, OBSERVER, *map(str, args)], timeout=120)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return json.loads(r.stdout)


def client_area(desk, window):
    """The window's client area in root coordinates, as xwininfo reports it."""
    text = desk.run(["xwininfo", "-id", str(window)]).stdout.decode()
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", text).group(1))
    return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
            "width": field("Width"), "height": field("Height")}


def centre(area):
    if isinstance(area, dict):
        return area["x"] + area["width"] // 2, area["y"] + area["height"] // 2
    return area[0] + area[2] // 2, area[1] + area[3] // 2


def as_rect(extents):
    return dict(zip(("x", "y", "width", "height"), extents))


class Session(unittest.TestCase):
    """One virtual desktop per test."""

    def setUp(self):
        self.desk = VirtualDesktop().__enter__()
        self.addCleanup(self.desk.close)

    def kestle(self, *args):
        return self.desk.kestle(*map(str, args))

    def kestle_ok(self, *args):
        status, out, raw = self.kestle(*args)
        self.assertEqual(status, 0, raw)
        return out

    def dialog(self, *args, capture=False):
        """A zenity dialog and its X window, once it has the focus."""
        proc = self.desk.start(["zenity", *args], capture=capture)
        window = self.desk.window_of(proc.pid)
        self.desk.wait_for(lambda: self.active() == window, "the dialog to take the focus")
        return proc, window

    def active(self):
        r = self.desk.run(["xdotool", "getactivewindow"])
        return int(r.stdout) if r.returncode == 0 and r.stdout.strip() else None

    def states(self, window):
        return self.desk.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout.decode()

    def visible(self, window):
        text = self.desk.run(["xwininfo", "-id", str(window)]).stdout.decode()
        return "IsViewable" in text


class WindowPlacement(Session):
    def test_window_at_names_the_front_dialog_and_passes_over_a_skipped_process(self):
        below, below_window = self.dialog("--info", "--title", "Below", "--text", "below",
                                          "--width", "500", "--height", "300")
        above, above_window = self.dialog("--info", "--title", "Above", "--text", "above")
        x, y = centre(client_area(self.desk, above_window))
        self.assertEqual(self.kestle_ok("window-at", "--x", x, "--y", y),
                         {"id": above_window, "pid": above.pid, "bundle": "", "app": "Zenity",
                          "title": "Above", "bounds": client_area(self.desk, above_window)})
        skipped = self.kestle_ok("window-at", "--x", x, "--y", y, "--skip-pid", above.pid)
        self.assertEqual((skipped["id"], skipped["pid"], skipped["title"]),
                         (below_window, below.pid, "Below"))
        # The root window holds no one's window.
        self.assertEqual(self.kestle_ok("window-at", "--x", 1, "--y", 1), {"window": None})

    def test_focused_window_with_a_sheet_and_with_a_file_chooser(self):
        parent, parent_window = self.dialog("--info", "--title", "Parent", "--text", "parent")
        plain = self.kestle_ok("focused-window")
        self.assertEqual(plain, {"pid": parent.pid, "bundle": "", "id": parent_window,
                                 "title": "Parent", "sheet": False, "panel": False,
                                 "bounds": client_area(self.desk, parent_window)})

        # A modal question attached to the parent is its sheet.
        sheet, sheet_window = self.dialog("--question", "--modal", "--attach",
                                          str(parent_window), "--title", "Sure", "--text", "Sure?")
        self.assertIn("WM_TRANSIENT_FOR", self.desk.run(
            ["xprop", "-id", str(sheet_window), "WM_TRANSIENT_FOR"]).stdout.decode())
        out = self.kestle_ok("focused-window")
        self.assertEqual((out["pid"], out["id"], out["title"], out["sheet"], out["panel"]),
                         (sheet.pid, sheet_window, "Sure", True, False))
        self.desk.stop(sheet)

        # A file chooser on screen is the open and save panel, whoever is in front.
        chooser, chooser_window = self.dialog("--file-selection", "--title", "Pick")
        out = self.kestle_ok("focused-window")
        self.assertEqual((out["pid"], out["id"], out["panel"]),
                         (chooser.pid, chooser_window, True))
        self.desk.run(["xdotool", "windowactivate", "--sync", str(parent_window)])
        self.desk.wait_for(lambda: self.active() == parent_window, "the parent in front")
        out = self.kestle_ok("focused-window")
        self.assertEqual((out["pid"], out["panel"], out["sheet"]), (parent.pid, True, False))
        # The window list keeps the chooser's real owner.
        listed = [w for w in self.kestle_ok("windows")["windows"]
                  if w["windowID"] == chooser_window]
        self.assertEqual(listed[0]["app"], "Zenity")

    def test_window_info_of_a_minimised_window_and_of_one_that_closed(self):
        proc, window = self.dialog("--info", "--title", "Info", "--text", "info")
        bounds = client_area(self.desk, window)
        expected = {"alive": True, "bounds": bounds, "onscreen": True, "title": "Info",
                    "pid": proc.pid, "bundle": "", "minimized": False}
        self.assertEqual(self.kestle_ok("window-info", "--id", window), expected)
        self.desk.run(["xdotool", "windowminimize", str(window)])
        self.desk.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.states(window), "the minimise")
        # Where the window manager keeps a minimised window is its own affair.
        minimised = self.kestle_ok("window-info", "--id", window)
        self.assertEqual({**minimised, "bounds": bounds},
                         {**expected, "onscreen": False, "minimized": True})
        self.desk.stop(proc)
        self.desk.wait_for(lambda: self.desk.run(["xwininfo", "-id", str(window)]).returncode,
                           "the window to close")
        self.assertEqual(self.kestle_ok("window-info", "--id", window), {"alive": False})

    def test_raise_brings_a_minimised_window_back_on_top_and_activates_it(self):
        first, first_window = self.dialog("--info", "--title", "First", "--text", "first")
        second, second_window = self.dialog("--info", "--title", "Second", "--text", "second")
        self.desk.run(["xdotool", "windowminimize", str(first_window)])
        self.desk.wait_for(lambda: not self.visible(first_window), "the minimise")

        self.assertEqual(self.kestle_ok("raise", "--id", first_window), {"ok": True})
        self.desk.wait_for(lambda: self.visible(first_window) and
                           "_NET_WM_STATE_HIDDEN" not in self.states(first_window),
                           "the window back on screen")
        self.desk.wait_for(lambda: self.active() == first_window, "the window activated")
        self.assertEqual(self.kestle_ok("windows")["windows"][0]["windowID"], first_window)
        self.assertEqual(self.kestle_ok("active-app")["pid"], first.pid)
        self.assertFalse(self.kestle_ok("window-info", "--id", first_window)["minimized"])
        # A number that names no window.
        status, out, _ = self.kestle("raise", "--id", "4294967295")
        self.assertEqual((status, out), (3, {"code": 3, "error": "window 4294967295 is gone"}))


class ElementPlacement(Session):
    def test_element_at_over_a_button(self):
        proc, window = self.dialog("--question", "--title", "Question", "--text", "Go on?")
        button = self.desk.wait_for(lambda: observe(self.desk, "find", proc.pid, "push button",
                                                    "Yes"), "the Yes button")
        x, y = centre(button)
        out = self.kestle_ok("element-at", "--x", x, "--y", y)
        self.assertEqual((out["role"], out["uia"], out["name"], out["pressable"]),
                         ("AXButton", "Button", "Yes", True))
        self.assertEqual(out["frame"], as_rect(button))
        self.assertEqual((out["pid"], out["bundle"]), (proc.pid, ""))
        self.assertNotIn("url", out)
        self.assertEqual(out["window"], {"id": window, "title": "Question",
                                         "bounds": client_area(self.desk, window)})
        # The nearest ancestors first, the dialog's window last, the application never.
        self.assertEqual(out["parents"][-1]["role"], "AXWindow")
        self.assertEqual(out["parents"][-1]["name"], "Question")
        # Nothing answers for a point outside every window.
        self.assertEqual(self.kestle_ok("element-at", "--x", 2, "--y", 2), {"element": None})

    def test_element_at_over_a_web_page_reports_its_address(self):
        page = os.path.join(self.desk.runtime_dir, "page.html")
        with open(page, "w") as f:
            f.write("<html><head><title>Kestle page</title></head><body><h1>Hello page</h1>"
                    "<p><a href='https://example.com/'>A link</a></p></body></html>")
        proc = self.desk.start(["zenity", "--text-info", "--html", "--filename", page,
                                "--title", "Web view", "--width", "600", "--height", "400"])
        window = self.desk.window_of(proc.pid)
        link = self.desk.wait_for(lambda: observe(self.desk, "find", proc.pid, "link", "A link"),
                                  "the page's link", timeout=90)
        address = observe(self.desk, "address", proc.pid)
        self.assertTrue(address.startswith("file:///"), address)
        x, y = centre(link)
        out = self.kestle_ok("element-at", "--x", x, "--y", y)
        self.assertEqual((out["role"], out["uia"], out["name"], out["frame"]),
                         ("AXLink", "Hyperlink", "A link", as_rect(link)))
        self.assertEqual(out["url"], address)
        # The page lives in a process of its own; the element counts as the dialog's.
        self.assertEqual((out["pid"], out["window"]["id"]), (proc.pid, window))
        pages = [p for p in out["parents"] if p["role"] == "AXWebArea"]
        self.assertEqual([(p["uia"], p["name"]) for p in pages], [("Document", "Kestle page")])

    def test_elements_in_a_box_of_the_widget_factory_as_pyatspi_sees_them(self):
        factory = self.desk.start(["gtk3-widget-factory"])
        window = self.desk.window_of(factory.pid)
        self.desk.wait_for(lambda: observe(self.desk, "box", factory.pid, 0, 0, 400, 400),
                           "the widget factory's tree", timeout=90)
        for box in ((0, 0, 400, 400), (200, 100, 300, 250), (-100, -100, 5000, 5000)):
            out = self.kestle_ok("elements-in", "--id", window, "--box",
                                 ",".join(map(str, box)))
            seen = observe(self.desk, "box", factory.pid, *box)
            self.assertFalse(out["truncated"])
            self.assertEqual([e["frame"] for e in out["elements"]],
                             [as_rect(e["frame"]) for e in seen], box)
            for ours, theirs in zip(out["elements"], seen):
                if theirs["name"]:
                    self.assertEqual(ours["name"], theirs["name"], box)
        status, out, _ = self.kestle("elements-in", "--id", window, "--box",
                                          "5000,5000,10,10")
        self.assertEqual((status, out), (0, {"elements": [], "truncated": False}))

    def test_press_at_a_named_button_and_a_named_row(self):
        proc, window = self.dialog("--question", "--title", "Press", "--text", "Press me?",
                                   capture=True)
        yes = self.desk.wait_for(lambda: observe(self.desk, "find", proc.pid, "push button",
                                                 "Yes"), "the Yes button")
        x, y = centre(yes)
        # Another process named: nothing is pressed.
        status, out, _ = self.kestle("press-at", "--x", x, "--y", y, "--name", "Yes",
                                          "--pid", "1")
        self.assertEqual((status, out), (3, {"code": 3, "error": "not that app",
                                             "pid": proc.pid}))
        status, out, _ = self.kestle("press-at", "--x", x, "--y", y, "--name", "No",
                                          "--pid", proc.pid)
        self.assertEqual((status, out), (3, {"code": 3, "error": "nothing named that here"}))
        out = self.kestle_ok("press-at", "--x", x, "--y", y, "--name", "  yes\n",
                             "--pid", proc.pid)
        self.assertEqual(out, {"ok": True, "role": "AXButton", "name": "Yes",
                               "frame": as_rect(yes)})
        self.assertEqual(proc.wait(timeout=10), 0)  # zenity's answer to Yes

        # A row of gtk3-demo's list: the text in it carries the name; pressing runs that demo.
        demo = self.desk.start(["gtk3-demo"])
        self.desk.window_of(demo.pid)
        row = self.desk.wait_for(lambda: observe(self.desk, "find", demo.pid, "table cell",
                                                 "Button Boxes"), "the demo list")
        x, y = centre(row)
        out = self.kestle_ok("press-at", "--x", x, "--y", y, "--name", "button boxes",
                             "--pid", demo.pid)
        self.assertEqual((out["ok"], out["name"]), (True, "Button Boxes"))
        self.desk.wait_for(lambda: self.desk.run(["xdotool", "search", "--onlyvisible", "--name",
                                                  "^Button Boxes$"]).stdout.strip(),
                           "the demo's window")


class DesktopState(Session):
    def test_mouse_buttons_while_held(self):
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": False, "right": False})
        self.desk.run(["xdotool", "mousemove", "5", "5", "mousedown", "1"])
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": True, "right": False})
        self.desk.run(["xdotool", "mousedown", "3"])
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": True, "right": True})
        self.desk.run(["xdotool", "mouseup", "1", "mouseup", "3", "mousedown", "2"])
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": False, "right": False})
        self.desk.run(["xdotool", "mouseup", "2"])

    def test_fullscreen_follows_the_window_state(self):
        factory = self.desk.start(["gtk3-widget-factory"])
        window = self.desk.window_of(factory.pid)
        self.desk.wait_for(lambda: self.active() == window, "the factory in front")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": False, "bundle": ""})
        self.desk.run(["wmctrl", "-i", "-r", str(window), "-b", "add,fullscreen"])
        self.desk.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in self.states(window),
                           "the full-screen state")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": True, "bundle": ""})
        self.desk.run(["wmctrl", "-i", "-r", str(window), "-b", "remove,fullscreen"])
        self.desk.wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.states(window),
                           "the window back")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": False, "bundle": ""})

    def test_screen_info_with_a_monitor_above_the_primary_and_a_panel(self):
        # Two monitors stacked on the 1280x800 screen: the primary below, another above it.
        for args in (["--setmonitor", "*LOWER", "1280/338x400/106+0+400", "none"],
                     ["--setmonitor", "UPPER", "1280/338x400/106+0+0", "none"],
                     ["--delmonitor", "screen"]):
            self.desk.run(["xrandr", *args])
        listed = self.desk.run(["xrandr", "--listmonitors"]).stdout.decode()
        self.assertIn("*LOWER", listed)
        panel, panel_window = self.dialog("--info", "--title", "Panel", "--text", "panel")
        # The panel reserves the 430 rows from the top over the left half: 30 of the lower one.
        self.desk.run(["xprop", "-id", str(panel_window), "-f", "_NET_WM_STRUT_PARTIAL", "32c",
                       "-set", "_NET_WM_STRUT_PARTIAL", "0,0,430,0,0,0,0,0,0,639,0,0"])
        screens = self.kestle_ok("screen-info")["screens"]
        lower, upper = screens[0], screens[1]
        self.assertEqual(lower["frame"], {"x": 0, "y": 0, "width": 1280, "height": 400})
        self.assertEqual(lower["workArea"], {"x": 0, "y": 30, "width": 1280, "height": 370})
        self.assertEqual((lower["menuBarHeight"], lower["notch"]), (30, None))
        self.assertEqual(upper["frame"], {"x": 0, "y": -400, "width": 1280, "height": 400})
        self.assertEqual(upper["workArea"], upper["frame"])
        self.assertEqual((upper["menuBarHeight"], upper["notch"]), (0, None))
        self.assertNotEqual(lower["id"], upper["id"])


@unittest.skipUnless(shutil.which("nautilus"), "nautilus is not installed")
class FileManagerFolder(Session):
    def folder(self, window):
        return self.kestle("finder-folder", "--id", window)[:2]

    def go_to(self, window, location):
        """Types a location into the file manager window's location bar, which "/" opens."""
        self.desk.run(["xdotool", "windowactivate", "--sync", str(window)])
        # Away from whatever bar the last text went into, back to the folder's view.
        self.desk.run(["xdotool", "key", "Escape"])
        self.desk.run(["xdotool", "type", "--delay", "20", "/"])
        self.desk.run(["xdotool", "key", "ctrl+a"])
        self.desk.run(["xdotool", "type", "--delay", "20", location])
        self.desk.run(["xdotool", "key", "Return"])

    def test_finder_folder_asks_the_file_manager(self):
        other, other_window = self.dialog("--info", "--title", "Other", "--text", "other")
        no_folder = {"code": 3, "error": "that window doesn't show a folder"}
        # No file manager runs yet.
        self.assertEqual(self.folder(other_window), (3, {**no_folder, "osa": -600}))

        folder = tempfile.mkdtemp(prefix="Documents ", dir=self.desk.runtime_dir)
        nautilus = self.desk.start(["nautilus", "--new-window", folder])
        window = self.desk.window_of(nautilus.pid, timeout=90)
        self.desk.wait_for(lambda: self.folder(window)[0] == 0, "the window's folder",
                           timeout=90)
        self.assertEqual(self.folder(window), (0, {"path": folder}))
        # A window that is not the file manager's, a number that names no window.
        self.assertEqual(self.folder(other_window), (3, {**no_folder, "osa": -1728}))
        self.assertEqual(self.folder(4294967295),
                         (3, {"code": 3, "error": "window 4294967295 is gone"}))
        # The file system's root, and the trash, which is no local folder.
        self.go_to(window, "/")
        self.desk.wait_for(lambda: self.folder(window) == (0, {"path": "/"}), "the root")
        self.go_to(window, "trash:///")
        self.desk.wait_for(lambda: self.folder(window) == (3, {**no_folder, "osa": -1700}),
                           "the trash")


if __name__ == "__main__":
    unittest.main()
