"""A Qt 5 window (PyQt5) read and driven by the programs: its tree found, its button pressed, its
check box toggled by press-at (Qt names the actions "Press" and "Toggle"), text set into its line
edit. Judged by the file the window writes of what happened to it. Qt 5 takes the accessibility
bus from the X root window's AT_SPI_BUS when there is one, else reads the session's accessibility
status once, at its start; either way it announces itself to the registry once. The window is
started after the programs switched accessibility on, which also started the registry."""

import os
import unittest

from everyday import (QT_FORM, SYSTEM_PYTHON, OneApplication, centre, inside, require_pyqt5)
from vdesk import wayland_missing


class QtForm:
    @classmethod
    def start_application(cls):
        require_pyqt5()
        # Any program that reads elements switches accessibility on, and its first read starts
        # the registry that Qt announces itself to; Qt reads the switch once, at its start (on
        # X11 the root window's AT_SPI_BUS stands for it), and an announcement the registry did
        # not take while it was starting is not made again.
        cls.desk.kestle("a11y-find", "--pid", "1", "--text", "switch")
        cls.seen = os.path.join(cls.desk.runtime_dir, "qt-form-seen")
        env = {"QT_QPA_PLATFORM": "wayland"} if cls.desktop == "wayland" else None
        cls.app = cls.desk.start([SYSTEM_PYTHON, QT_FORM, cls.seen], env=env)
        cls.pid = cls.app.pid
        cls.desk.wait_for(lambda: cls.said() == "ready", "the Qt window")
        cls.window = cls.desk.window_of(cls.pid)

    @classmethod
    def said(cls):
        with open(cls.seen, encoding="utf-8") as f:
            return f.read()

    def test_its_tree_is_read_and_its_button_pressed(self):
        button = self.desk.wait_for(lambda: self.find(self.pid, "Send form", "AXButton"),
                                    "the Qt tree")[0]
        self.assertEqual(button["title"], "Send form")
        self.assertTrue(inside(button["bounds"], self.desk.client_area(self.window)))
        self.kestle("a11y-press", "--pid", str(self.pid), "--path",
                    ",".join(map(str, button["path"])))
        self.desk.wait_for(lambda: self.said() == "clicked", "the button pressed")

    def test_press_at_toggles_its_check_box(self):
        box = self.desk.wait_for(lambda: self.find(self.pid, "Subscribe", "AXCheckBox"),
                                 "the Qt tree")[0]
        x, y = centre(box["bounds"])
        out = self.kestle("press-at", "--x", str(x), "--y", str(y), "--name", "subscribe",
                          "--pid", str(self.pid))
        self.assertEqual(out["role"], "AXCheckBox")
        self.desk.wait_for(lambda: self.said() == "checked:1", "the box checked")

    def test_set_value_into_its_line_edit(self):
        field = self.desk.wait_for(lambda: self.find(self.pid, "Name", "AXTextField"),
                                   "the Qt tree")[0]
        out = self.kestle("a11y-set-value", "--pid", str(self.pid), "--path",
                          ",".join(map(str, field["path"])), "--value", "Zoë ✓")
        self.assertTrue(out["ok"], out)
        self.desk.wait_for(lambda: self.said() == "text:Zoë ✓", "the line edit's text")


class QtFormOnX11(QtForm, OneApplication):
    desktop = "x11"


@unittest.skipIf(wayland_missing(), f"no Wayland desktop here: {wayland_missing()}")
class QtFormOnWayland(QtForm, OneApplication):
    desktop = "wayland"


if __name__ == "__main__":
    unittest.main()
