"""Firefox, started as a user starts it (accessibility off in the session), driven by the programs
without any setup: its page found, a checkbox pressed by press-at and by a11y-press, text set into
an input that offers no working edit call, the frames it answers while its tree is being built
never taken for places. Observed through the window title the page sets and through pyatspi. On
the X11 desktop (the Wayland harness runs no XWayland, and Firefox is one of its X11 programs
here)."""

import unittest

from everyday import (FormPage, at_path, centre, helper, inside, observe, require,
                      start_firefox, tree_nodes, write_page)

OFF_SCREEN = -2147483648


class Firefox(FormPage):
    @classmethod
    def start_application(cls):
        require("firefox-esr")
        if observe(cls.desk, "status"):
            raise AssertionError("accessibility is on in a fresh session")
        cls.browser = start_firefox(cls.desk, write_page(cls.desk))
        cls.pid = cls.browser.pid
        cls.wait_for_page()

    def test_1_the_page_is_found_without_any_setup(self):
        # The first search switches accessibility on and waits for Firefox to build its tree.
        first = self.find(self.pid, "Accept terms", "AXCheckBox")
        self.assertEqual([(m["role"], m["title"]) for m in first], [("AXCheckBox", "Accept terms")])
        self.assertTrue(observe(self.desk, "status"))
        box = self.checkbox()
        seen = observe(self.desk, "element", self.pid, "check box", "Accept terms")
        self.assertEqual(box["path"], seen["path"])
        self.assertEqual([box["bounds"][k] for k in ("x", "y", "width", "height")],
                         seen["extents"])
        self.assertTrue(inside(box["bounds"], self.desk.client_area(self.window)))

    def test_2_press_at_presses_the_checkbox_itself(self):
        box = self.checkbox()
        x, y = centre(box["bounds"])
        # Firefox hit-tests its page only a moment after it laid it out.
        self.desk.wait_for(lambda: self.kestle("element-at", "--x", str(x), "--y", str(y))
                           .get("role") == "AXCheckBox", "the box under its centre")
        out = self.kestle("press-at", "--x", str(x), "--y", str(y), "--name", "Accept terms",
                          "--pid", str(self.pid))
        self.assertEqual((out["ok"], out["role"], out["name"]), (True, "AXCheckBox",
                                                                 "Accept terms"))
        self.desk.wait_for(lambda: self.title().startswith("terms=1"), "the box checked")
        self.assertTrue(observe(self.desk, "element", self.pid, "check box", "Accept terms")
                        ["checked"])

    def test_3_a11y_press_unchecks_it(self):
        box = self.checkbox()
        self.desk.wait_for(lambda: self.title().startswith("terms=1"), "the box checked")
        self.kestle("a11y-press", "--pid", str(self.pid), "--path",
                    ",".join(map(str, box["path"])))
        self.desk.wait_for(lambda: self.title().startswith("terms=0"), "the box unchecked")
        self.assertFalse(observe(self.desk, "element", self.pid, "check box", "Accept terms")
                         ["checked"])

    def test_4_set_value_into_a_web_input(self):
        field = self.find(self.pid, "Your name", "AXTextField")[0]
        out = self.kestle("a11y-set-value", "--pid", str(self.pid), "--path",
                          ",".join(map(str, field["path"])), "--value", "Grüße Zoë")
        self.assertTrue(out["ok"], out)
        self.assertEqual(out["previous"], "old")
        self.desk.wait_for(lambda: "name=Grüße Zoë go" in self.title(), "the page's input")
        self.assertEqual(observe(self.desk, "element", self.pid, "entry", "Your name")["text"],
                         "Grüße Zoë")

    def test_5_frames_that_are_no_place_read_as_absent(self):
        """Firefox answers -1,-1,-1,-1 for elements it has not laid out: the traversal gives them
        no position and no size, and never a position at the toolkits' off-screen mark."""
        unplaced = observe(self.desk, "unplaced", self.pid)
        answer = helper(self.desk, "traverseAccessibilityTree",
                        {"pid": self.pid, "maxElements": 100000})
        tree = answer["result"]["tree"]
        self.assertFalse(answer["result"]["truncated"])
        for node in tree_nodes(tree):
            self.assertNotIn(OFF_SCREEN, node.get("position", {}).values(), node)
            self.assertNotEqual(node.get("size"), {"width": -1, "height": -1}, node)
        self.assertTrue(unplaced, "Firefox showed no element without a place")
        for element in unplaced:
            node = at_path(tree, element["path"])
            self.assertIsNotNone(node, element)
            self.assertNotIn("position", node, element)
            self.assertNotIn("size", node, element)

if __name__ == "__main__":
    unittest.main()
