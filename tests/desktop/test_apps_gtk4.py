"""GTK 4 (gnome-calculator), which reports its elements' extents relative to its window even when
screen coordinates are asked: every frame the programs report is in screen coordinates, so the
calculator's "7" is found, hit and pressed where it is drawn. Judged by the calculator's own
display, read through pyatspi, after a click at the reported place, and by the display server's
geometry of the window. On both desktops."""

import unittest

from everyday import OneApplication, centre, helper, inside, observe, require, tree_nodes, at_path
from vdesk import wayland_missing

DISPLAY = ("text", "GtkSourceView")  # the calculator's entry line, as pyatspi names it


class Calculator:
    @classmethod
    def start_application(cls):
        require("gnome-calculator")
        cls.app = cls.desk.start(["gnome-calculator"])
        cls.pid = cls.app.pid
        cls.window = cls.desk.window_of(cls.pid, timeout=60)
        cls.desk.activate(cls.window)
        cls.desk.wait_for(lambda: observe(cls.desk, "element", cls.pid, *DISPLAY),
                          "the calculator's display")

    def display(self):
        return observe(self.desk, "element", self.pid, *DISPLAY)["text"]

    def clear(self):
        self.kestle("keypress", "--combo", "escape")
        self.desk.wait_for(lambda: self.display() == "", "the display cleared")

    def seven(self):
        matches = self.find(self.pid, "7", "AXButton")
        self.assertTrue(matches, "no 7 button")
        return matches[0]

    def test_the_7_is_found_where_it_is_drawn(self):
        self.clear()
        seven = self.seven()
        self.assertTrue(inside(seven["bounds"], self.desk.client_area(self.window)),
                        (seven, self.desk.client_area(self.window)))
        # A click at the middle of the reported frame types a 7.
        x, y = centre(seven["bounds"])
        answer = helper(self.desk, "click", {"x": x, "y": y})
        self.assertTrue(answer["result"]["success"], answer)
        self.desk.wait_for(lambda: self.display() == "7", "the 7 typed by the click")
        # The traversal reports the same place.
        tree = helper(self.desk, "traverseAccessibilityTree",
                      {"pid": self.pid, "maxElements": 100000})["result"]["tree"]
        node = at_path(tree, seven["path"])
        self.assertEqual((node["position"], node["size"]),
                         ({"x": seven["bounds"]["x"], "y": seven["bounds"]["y"]},
                          {"width": seven["bounds"]["width"],
                           "height": seven["bounds"]["height"]}))

    def test_the_7_is_hit_and_pressed_at_its_place(self):
        self.clear()
        seven = self.seven()
        x, y = centre(seven["bounds"])
        hit = self.kestle("element-at", "--x", str(x), "--y", str(y))
        names = [hit.get("name")] + [p["name"] for p in hit["parents"]]
        self.assertIn(seven["title"], names, hit)
        self.assertEqual(hit["pid"], self.pid)
        self.assertEqual(hit["window"]["id"], self.window)
        pressed = self.kestle("press-at", "--x", str(x), "--y", str(y), "--name", seven["title"],
                              "--pid", str(self.pid))
        self.assertEqual((pressed["role"], pressed["frame"]), ("AXButton", seven["bounds"]))
        self.desk.wait_for(lambda: self.display() == "7", "the 7 pressed")

    def test_elements_in_and_the_focused_window_in_screen_coordinates(self):
        seven = self.seven()
        area = self.desk.client_area(self.window)
        listed = self.kestle("elements-in", "--id", str(self.window), "--box",
                             ",".join(map(str, area)))["elements"]
        self.assertIn(seven["bounds"], [e["frame"] for e in listed if e["role"] == "AXButton"])
        # GTK's header bar reaches a point past the window's edge on each side.
        x, y, w, h = area
        for element in listed:
            self.assertTrue(inside(element["frame"], (x - 2, y - 2, w + 4, h + 4)), element)
        focused = self.kestle("focused-window")
        self.assertEqual((focused["id"], focused["pid"]), (self.window, self.pid))
        self.assertEqual([focused["bounds"][k] for k in ("x", "y", "width", "height")],
                         list(area))
        tree = helper(self.desk, "traverseAccessibilityTree",
                      {"pid": self.pid, "maxElements": 100000})["result"]["tree"]
        for node in tree_nodes(tree):
            if "position" in node and node.get("size", {}).get("width", 0) > 0:
                self.assertGreaterEqual(node["position"]["x"], area[0] - 1, node)
                self.assertGreaterEqual(node["position"]["y"], area[1] - 1, node)


class CalculatorOnX11(Calculator, OneApplication):
    desktop = "x11"


@unittest.skipIf(wayland_missing(), f"no Wayland desktop here: {wayland_missing()}")
class CalculatorOnWayland(Calculator, OneApplication):
    desktop = "wayland"


if __name__ == "__main__":
    unittest.main()
