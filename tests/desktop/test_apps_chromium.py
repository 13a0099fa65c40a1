"""Chromium, opened through velloc-helper's "openApp" while accessibility is off in the session,
driven by the programs without any setup: the launch adds the flag and switches accessibility on,
so its page is found; a checkbox pressed by press-at and by a11y-press; text set into an input
that offers no editable text (typed into it); the element under a point with its page's address.
Observed through the window title the page sets and through pyatspi. On the X11 desktop (the
Wayland harness runs no XWayland, and Chromium is one of its X11 programs here)."""

import unittest

from everyday import FormPage, centre, inside, observe, open_chromium, require, write_page


class Chromium(FormPage):
    @classmethod
    def start_application(cls):
        require("chromium")
        if observe(cls.desk, "status"):
            raise AssertionError("accessibility is on in a fresh session")
        cls.url = write_page(cls.desk)
        cls.pid = open_chromium(cls.desk, cls.url)
        cls.wait_for_page()

    def test_1_opened_with_the_flag_and_found_without_any_setup(self):
        with open(f"/proc/{self.pid}/cmdline", "rb") as f:  # Chromium rewrites its own
            self.assertIn(b" --force-renderer-accessibility ", f.read().replace(b"\0", b" "))
        self.assertTrue(observe(self.desk, "status"))
        box = self.checkbox()
        seen = observe(self.desk, "element", self.pid, "check box", "Accept terms")
        self.assertEqual(box["path"], seen["path"])
        self.assertEqual([box["bounds"][k] for k in ("x", "y", "width", "height")],
                         seen["extents"])
        self.assertTrue(inside(box["bounds"], self.desk.client_area(self.window)))
        # The element under its centre is the box, inside the page at the form's address.
        x, y = centre(box["bounds"])
        out = self.kestle("element-at", "--x", str(x), "--y", str(y))
        self.assertEqual((out["role"], out["name"], out["pid"]), ("AXCheckBox", "Accept terms",
                                                                  self.pid))
        self.assertEqual(out["url"], self.url)

    def test_2_press_at_presses_the_checkbox_itself(self):
        box = self.checkbox()
        x, y = centre(box["bounds"])
        out = self.kestle("press-at", "--x", str(x), "--y", str(y), "--name", "Accept terms",
                          "--pid", str(self.pid))
        self.assertEqual((out["ok"], out["role"], out["name"]), (True, "AXCheckBox",
                                                                 "Accept terms"))
        self.desk.wait_for(lambda: self.title().startswith("terms=1"), "the box checked")
        self.desk.wait_for(lambda: observe(self.desk, "element", self.pid, "check box",
                                           "Accept terms")["checked"], "the checked state")

    def test_3_a11y_press_unchecks_it(self):
        box = self.checkbox()
        self.desk.wait_for(lambda: self.title().startswith("terms=1"), "the box checked")
        self.kestle("a11y-press", "--pid", str(self.pid), "--path",
                    ",".join(map(str, box["path"])))
        self.desk.wait_for(lambda: self.title().startswith("terms=0"), "the box unchecked")

    def test_4_set_value_types_into_an_input_without_editable_text(self):
        field = self.find(self.pid, "Your name", "AXTextField")[0]
        out = self.kestle("a11y-set-value", "--pid", str(self.pid), "--path",
                          ",".join(map(str, field["path"])), "--value", "Grüße Zoë")
        self.assertTrue(out["ok"], out)
        self.assertEqual(out["previous"], "old")
        self.desk.wait_for(lambda: "name=Grüße Zoë go" in self.title(), "the page's input")
        self.desk.wait_for(lambda: observe(self.desk, "element", self.pid, "entry",
                                           "Your name")["text"] == "Grüße Zoë", "the input's text")


if __name__ == "__main__":
    unittest.main()
