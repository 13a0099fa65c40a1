"""The placement and desktop-state subcommands on real applications of the virtual desktop, X11
and Wayland alike, checked through the display server's own view (xwininfo, xprop, xdotool;
swaymsg), an independent AT-SPI reader (pyatspi) and what the applications themselves do.

GTK on Wayland reports extents relative to its window: the reader's extents are put on the screen
with the window's place as sway reports it (the dialogs here draw no shadows under sway, so their
window starts at the corner of what sway shows), or with the place of its surface as KWin reports
it."""

import json
import os
import shutil
import tempfile
import time
import unittest

from vdesk import VirtualDesktop, on_each_desktop, on_wayland

OBSERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "placement_observer.py")
SYSTEM_PYTHON = "/usr/bin/python3"

NO_SHEETS_ON_WAYLAND = ("no protocol sway offers says which window a dialog belongs to, so "
                        "there are no sheets on Wayland")
ZENITY_ATTACHES_ON_X11 = ("zenity attaches a dialog to an X11 window only: on KDE a dialog of "
                          "its own application's window is the sheet (test_kde.py)")


def observe(desk, *args):
    r = desk.run([SYSTEM_PYTHON, OBSERVER, *map(str, args)], timeout=120)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return json.loads(r.stdout)


def client_area(desk, window):
    """The window's client area in global coordinates, as the display server reports it."""
    return dict(zip(("x", "y", "width", "height"), desk.client_area(window)))


def centre(area):
    if isinstance(area, dict):
        return area["x"] + area["width"] // 2, area["y"] + area["height"] // 2
    return area[0] + area[2] // 2, area[1] + area[3] // 2


def as_rect(extents):
    return dict(zip(("x", "y", "width", "height"), extents))


class Session:
    """One virtual desktop per test."""

    def setUp(self):
        self.desk = VirtualDesktop(desktop=self.desktop).__enter__()
        self.addCleanup(self.desk.close)

    def kestle(self, *args):
        return self.desk.kestle(*map(str, args))

    def kestle_ok(self, *args):
        status, out, raw = self.kestle(*args)
        self.assertEqual(status, 0, raw)
        return out

    def dialog(self, *args, capture=False):
        """A zenity dialog and its window, once it has the focus."""
        proc = self.desk.start(["zenity", *args], capture=capture)
        window = self.desk.window_of(proc.pid)
        self.desk.wait_for(lambda: self.active() == window, "the dialog to take the focus")
        return proc, window

    def active(self):
        return self.desk.active_window()

    def on_screen(self, extents, window):
        """The reader's extents of an element of `window` in global coordinates."""
        if extents is None:
            return extents
        x, y = self.desk.extents_origin(window)
        return [extents[0] + x, extents[1] + y, extents[2], extents[3]]

    def find(self, proc, window, role, name, timeout=60):
        """The global extents of the first element of that role and name, once it is there."""
        found = self.desk.wait_for(lambda: observe(self.desk, "find", proc.pid, role, name),
                                   f"the {role} {name!r}", timeout)
        return self.on_screen(found, window)


class WindowPlacement(Session):
    def test_window_at_names_the_front_dialog_and_passes_over_a_skipped_process(self):
        below, below_window = self.dialog("--info", "--title", "Below", "--text", "below",
                                          "--width", "500", "--height", "300")
        above, above_window = self.dialog("--info", "--title", "Above", "--text", "above")
        if self.desktop == "gnome":
            # Mutter places a new dialog beside the last rather than over it.
            below_area = client_area(self.desk, below_window)
            self.desk.move_window(above_window, below_area["x"] + 50, below_area["y"] + 50)
        x, y = centre(client_area(self.desk, above_window))
        self.assertEqual(self.kestle_ok("window-at", "--x", x, "--y", y),
                         {"id": above_window, "pid": above.pid, "bundle": "",
                          "app": self.desk.app_name("zenity"), "title": "Above",
                          "bounds": client_area(self.desk, above_window)})
        skipped = self.kestle_ok("window-at", "--x", x, "--y", y, "--skip-pid", above.pid)
        self.assertEqual((skipped["id"], skipped["pid"], skipped["title"]),
                         (below_window, below.pid, "Below"))
        # The desktop's corner holds no one's window.
        self.assertEqual(self.kestle_ok("window-at", "--x", 1, "--y", 1), {"window": None})

    def test_focused_window_and_a_file_chooser(self):
        parent, parent_window = self.dialog("--info", "--title", "Parent", "--text", "parent")
        plain = self.kestle_ok("focused-window")
        self.assertEqual(plain, {"pid": parent.pid, "bundle": "", "id": parent_window,
                                 "title": "Parent", "sheet": False, "panel": False,
                                 "bounds": client_area(self.desk, parent_window)})

        # A file chooser on screen is the open and save panel, whoever is in front.
        chooser, chooser_window = self.dialog("--file-selection", "--title", "Pick")
        # A chooser that grows to its place (GNOME maximises it) is told from its window once
        # the toolkit reports the size the display server shows.
        out = self.desk.wait_for(lambda: (lambda o: o if o.get("id") else None)(
            self.kestle_ok("focused-window")), "the chooser's window")
        self.assertEqual((out["pid"], out["id"], out["panel"]),
                         (chooser.pid, chooser_window, True))
        self.desk.activate(parent_window)
        out = self.kestle_ok("focused-window")
        self.assertEqual((out["pid"], out["panel"], out["sheet"]), (parent.pid, True, False))
        # The window list keeps the chooser's real owner.
        listed = [w for w in self.kestle_ok("windows")["windows"]
                  if w["windowID"] == chooser_window]
        self.assertEqual(listed[0]["app"], self.desk.app_name("zenity"))

    def test_a_modal_dialog_attached_to_a_window_is_its_sheet(self):
        if self.desktop == "wayland":
            self.skipTest(NO_SHEETS_ON_WAYLAND)
        if self.desktop == "gnome":
            self.skipTest("zenity attaches a dialog to a window by its X11 id only, which a "
                          "Wayland window has not")
        if self.desktop == "kde":
            self.skipTest(ZENITY_ATTACHES_ON_X11)
        parent, parent_window = self.dialog("--info", "--title", "Parent", "--text", "parent")
        sheet, sheet_window = self.dialog("--question", "--modal", "--attach",
                                          str(parent_window), "--title", "Sure", "--text", "Sure?")
        self.assertIn("WM_TRANSIENT_FOR", self.desk.run(
            ["xprop", "-id", str(sheet_window), "WM_TRANSIENT_FOR"]).stdout.decode())
        out = self.kestle_ok("focused-window")
        self.assertEqual((out["pid"], out["id"], out["title"], out["sheet"], out["panel"]),
                         (sheet.pid, sheet_window, "Sure", True, False))

    def test_window_info_of_a_minimised_window_and_of_one_that_closed(self):
        proc, window = self.dialog("--info", "--title", "Info", "--text", "info")
        bounds = client_area(self.desk, window)
        expected = {"alive": True, "bounds": bounds, "onscreen": True, "title": "Info",
                    "pid": proc.pid, "bundle": "", "minimized": False}
        self.assertEqual(self.kestle_ok("window-info", "--id", window), expected)
        self.desk.minimize(window)
        self.desk.wait_for(lambda: not self.desk.visible(window), "the minimise")
        # Where the window manager keeps a minimised window is its own affair.
        minimised = self.kestle_ok("window-info", "--id", window)
        self.assertEqual({**minimised, "bounds": bounds},
                         {**expected, "onscreen": False, "minimized": True})
        self.desk.stop(proc)
        self.desk.wait_for(lambda: not self.desk.window_exists(window), "the window to close")
        self.assertEqual(self.kestle_ok("window-info", "--id", window), {"alive": False})

    def test_raise_brings_a_minimised_window_back_on_top_and_activates_it(self):
        first, first_window = self.dialog("--info", "--title", "First", "--text", "first")
        second, second_window = self.dialog("--info", "--title", "Second", "--text", "second")
        self.desk.minimize(first_window)
        self.desk.wait_for(lambda: not self.desk.visible(first_window), "the minimise")

        self.assertEqual(self.kestle_ok("raise", "--id", first_window), {"ok": True})
        self.desk.wait_for(lambda: self.desk.visible(first_window), "the window back on screen")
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
        button = self.find(proc, window, "push button", "Yes")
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
        link = self.find(proc, window, "link", "A link", timeout=90)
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
        # The reader works in the toolkit's coordinates: the window's own on Wayland.
        origin = self.on_screen([0, 0, 0, 0], window)[:2]
        for box in ((0, 0, 400, 400), (200, 100, 300, 250), (-100, -100, 5000, 5000)):
            out = self.kestle_ok("elements-in", "--id", window, "--box",
                                 ",".join(map(str, box)))
            seen = observe(self.desk, "box", factory.pid, box[0] - origin[0],
                           box[1] - origin[1], box[2], box[3])
            self.assertFalse(out["truncated"])
            self.assertEqual([e["frame"] for e in out["elements"]],
                             [as_rect(self.on_screen(e["frame"], window)) for e in seen], box)
            for ours, theirs in zip(out["elements"], seen):
                if theirs["name"]:
                    self.assertEqual(ours["name"], theirs["name"], box)
        status, out, _ = self.kestle("elements-in", "--id", window, "--box",
                                          "5000,5000,10,10")
        self.assertEqual((status, out), (0, {"elements": [], "truncated": False}))

    def test_press_at_a_named_button_and_a_named_row(self):
        proc, window = self.dialog("--question", "--title", "Press", "--text", "Press me?",
                                   capture=True)
        yes = self.find(proc, window, "push button", "Yes")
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
        demo_window = self.desk.window_of(demo.pid)
        row = self.find(demo, demo_window, "table cell", "Button Boxes")
        x, y = centre(row)
        out = self.kestle_ok("press-at", "--x", x, "--y", y, "--name", "button boxes",
                             "--pid", demo.pid)
        self.assertEqual((out["ok"], out["name"]), (True, "Button Boxes"))
        self.desk.wait_for(lambda: self.titled("Button Boxes"), "the demo's window")

    def titled(self, title):
        """Whether a window with that title is shown."""
        if self.desktop == "gnome":
            return any(w["title"] == title and not w["minimized"]
                       for w in self.desk.shell_windows())
        if self.desktop == "kde":
            return any(w["caption"] == title and w["onScreen"] for w in self.desk.kwin_windows())
        if self.desktop == "wayland":
            return any(w["name"] == title and w["visible"] for w in self.desk.sway_windows())
        return self.desk.run(["xdotool", "search", "--onlyvisible", "--name",
                              f"^{title}$"]).stdout.strip()


class DesktopState(Session):
    def test_mouse_buttons_while_held(self):
        if self.desktop in ("wayland", "kde"):
            self.skipTest("Wayland shows no client the buttons held over another's window: "
                          "mouse-buttons reports none held there")
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": False, "right": False})
        # Over the bare desktop: on GNOME the top-left corner is the top bar's Activities button,
        # which a click would turn to the overview, where no new window takes the focus.
        self.desk.mouse("move 640 600" if self.desktop == "gnome" else "move 5 5", "down 1")
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": True, "right": False})
        self.desk.mouse("down 3")
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": True, "right": True})
        self.desk.mouse("up 1", "up 3", "down 2")
        self.assertEqual(self.kestle_ok("mouse-buttons"), {"left": False, "right": False})
        self.desk.mouse("up 2")

    def test_fullscreen_follows_the_window_state(self):
        factory = self.desk.start(["gtk3-widget-factory"])
        window = self.desk.window_of(factory.pid)
        self.desk.wait_for(lambda: self.active() == window, "the factory in front")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": False, "bundle": ""})
        self.desk.fullscreen(window, True)
        self.desk.wait_for(lambda: self.desk.is_fullscreen(window), "the full-screen state")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": True, "bundle": ""})
        self.desk.fullscreen(window, False)
        self.desk.wait_for(lambda: not self.desk.is_fullscreen(window), "the window back")
        self.assertEqual(self.kestle_ok("fullscreen"), {"fullscreen": False, "bundle": ""})

    def test_screen_info_with_a_monitor_above_the_primary_and_a_panel(self):
        if self.desktop in ("wayland", "kde"):
            self.skipTest("xrandr's monitors and panel struts are X11's; the Wayland form is "
                          "ScreensOnWayland, the KDE form ScreensOnKde")
        if self.desktop == "gnome":
            self.skipTest("xrandr's monitors and panel struts are X11's; the GNOME form is "
                          "ScreensOnGnome")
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


class Screens:
    """Two outputs, the second above the first and off to the right, with a bar along the top of
    the first: sway's workspace there leaves the bar's rows out."""

    def test_screen_info_with_two_outputs_and_a_bar(self):
        with VirtualDesktop(desktop=self.desktop, outputs=[(1280, 800), (1024, 768)],
                            sway_config=["output HEADLESS-2 position 128 -768",
                                         "bar {", "  output HEADLESS-1", "  position top",
                                         "  height 30", "  status_command none", "}"]) as desk:
            outputs = {o["name"]: o for o in desk.swaymsg("-t", "get_outputs")}
            self.assertEqual(outputs["HEADLESS-2"]["rect"],
                             {"x": 128, "y": -768, "width": 1024, "height": 768})
            desk.wait_for(lambda: desk.kestle("screen-info")[1]["screens"][0]["workArea"]["y"],
                          "the bar's rows left out")
            primary, above = desk.kestle("screen-info")[1]["screens"]
            self.assertEqual(primary, {"id": primary["id"], "notch": None, "menuBarHeight": 30,
                                       "frame": {"x": 0, "y": 0, "width": 1280, "height": 800},
                                       "workArea": {"x": 0, "y": 30, "width": 1280,
                                                    "height": 770}})
            self.assertEqual(above, {"id": above["id"], "notch": None, "menuBarHeight": 0,
                                     "frame": {"x": 128, "y": -768, "width": 1024, "height": 768},
                                     "workArea": {"x": 128, "y": -768, "width": 1024,
                                                  "height": 768}})
            self.assertNotEqual(primary["id"], above["id"])


@unittest.skipUnless(shutil.which("nautilus"), "nautilus is not installed")
class FileManagerFolder(Session):
    def folder(self, window):
        return self.kestle("finder-folder", "--id", window)[:2]

    def go_to(self, window, location):
        """Types a location into the file manager window's location bar, which "/" opens:
        xdotool on X11, wtype on Wayland, the session's own keyboard on GNOME, kestle-mac itself
        on KDE (which offers no other typer)."""
        # The file manager may have put up an error dialog of its own over the window (GNOME's
        # headless session lacks some of the services it looks for), which keeps the focus from
        # it: closed first.
        self.desk.close_other_windows_of_owner(window)
        self.desk.activate(window)
        if self.desktop == "gnome":
            # Ctrl+L opens the location bar with its text selected; a colon is typed with the
            # Shift key held by hand, so no level the keyboard picks itself can be lost.
            keys = ["combo ffe1 3b" if c == ":" else f"keysym {ord(c):x}" for c in location]
            time.sleep(0.5)  # the focus just moved: let the window take the keyboard first
            self.desk.session_keyboard("keysym ff1b", "combo ffe3 6c", *keys, "keysym ff0d")
            return
        if self.desktop == "kde":
            for args in (["keypress", "--combo", "escape"], ["type", "--text", "/"],
                         ["keypress", "--combo", "ctrl+a"], ["type", "--text", location],
                         ["keypress", "--combo", "return"]):
                self.kestle_ok(*args)
            return
        if self.desktop == "wayland":
            for args in (["-k", "Escape"], ["/"], ["-M", "ctrl", "a", "-m", "ctrl"],
                         [location], ["-k", "Return"]):
                self.desk.run(["wtype", "-d", "20", *args])
            return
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
        # A busy file manager can map a second window for the folder, which then has the focus:
        # that one is the window the user sees.
        focused = self.desk.focused_window()
        if focused not in (None, window) and self.folder(focused) == (0, {"path": folder}):
            window = focused
        self.assertEqual(self.folder(window), (0, {"path": folder}))
        # A window that is not the file manager's, a number that names no window.
        self.assertEqual(self.folder(other_window), (3, {**no_folder, "osa": -1728}))
        self.assertEqual(self.folder(4294967295),
                         (3, {"code": 3, "error": "window 4294967295 is gone"}))
        # The file system's root, and the file manager's own view of other places, which is no
        # local folder (and, unlike the trash or the network, needs no file system service).
        self.navigate(window, "/", (0, {"path": "/"}))
        self.navigate(window, "other-locations:///", (3, {**no_folder, "osa": -1700}))

    def navigate(self, window, location, answer, attempts=3):
        """Goes to the location and waits for finder-folder's answer. Typed keys can be lost
        while a busy file manager is still taking the new keyboard's keymap, so the typing is
        tried again before giving up."""
        for attempt in range(attempts):
            self.go_to(window, location)
            try:
                self.desk.wait_for(lambda: self.folder(window) == answer, location, timeout=20)
                return
            except TimeoutError:
                if attempt == attempts - 1:
                    raise AssertionError(f"{location}: finder-folder says {self.folder(window)}")


(WindowPlacementOnX11, WindowPlacementOnWayland, WindowPlacementOnGnome,
 WindowPlacementOnKde) = on_each_desktop(WindowPlacement)
(ElementPlacementOnX11, ElementPlacementOnWayland, ElementPlacementOnGnome,
 ElementPlacementOnKde) = on_each_desktop(ElementPlacement)
(DesktopStateOnX11, DesktopStateOnWayland, DesktopStateOnGnome,
 DesktopStateOnKde) = on_each_desktop(DesktopState)
(FileManagerFolderOnX11, FileManagerFolderOnWayland, FileManagerFolderOnGnome,
 FileManagerFolderOnKde) = on_each_desktop(FileManagerFolder)
ScreensOnWayland = on_wayland(Screens)

if __name__ == "__main__":
    unittest.main()
