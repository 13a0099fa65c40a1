"""LibreOffice Writer (through its GTK 3 toolkit, the only one of LibreOffice's that speaks AT-SPI;
it reads whether accessibility is on only at its start, so it is started after the programs
switched it on): its document found, and the hundreds of elements it keeps hidden (menus not open) at the
toolkit's off-screen mark, x = -2147483648, read as having no place, never as coordinates, in the
search and in the traversal. Judged by pyatspi. On the X11 desktop."""

import os
import unittest

from everyday import OneApplication, at_path, helper, observe, require, tree_nodes

OFF_SCREEN = -2147483648


class Writer(OneApplication):
    @classmethod
    def start_application(cls):
        require("soffice")
        if not os.path.exists("/usr/lib/libreoffice/program/libvclplug_gtk3lo.so"):
            raise unittest.SkipTest("libreoffice-gtk3 is not installed (without it LibreOffice "
                                    "shows no accessibility tree)")
        # Any program that reads elements switches accessibility on.
        cls.desk.kestle("a11y-find", "--pid", "1", "--text", "switch")
        cls.app = cls.desk.start(["soffice", "--writer", "--norestore", "--nologo",
                                  "--nolockcheck"])
        # soffice hands over to soffice.bin, the process that shows the windows.
        cls.window = cls.desk.wait_for(cls.writer_window, "Writer's window", timeout=120)
        cls.pid = int(cls.desk.run(["xdotool", "getwindowpid", str(cls.window)]).stdout)
        cls.desk.wait_for(lambda: cls.desk.kestle("a11y-find", "--pid", str(cls.pid), "--text",
                                                  "LibreOffice Document")[1]["count"],
                          "Writer's document", timeout=120)

    @classmethod
    def writer_window(cls):
        r = cls.desk.run(["xdotool", "search", "--onlyvisible", "--class", "libreoffice-writer"])
        ids = r.stdout.split()
        return int(ids[0]) if ids else None

    def test_hidden_elements_have_no_place(self):
        unplaced = observe(self.desk, "unplaced", self.pid)
        hidden = [e for e in unplaced if OFF_SCREEN in e["extents"][:2]]
        self.assertGreater(len(hidden), 10, "Writer showed no hidden element")
        answer = helper(self.desk, "traverseAccessibilityTree",
                        {"pid": self.pid, "maxElements": 100000})["result"]
        self.assertFalse(answer["truncated"])
        for node in tree_nodes(answer["tree"]):
            self.assertNotIn(OFF_SCREEN, node.get("position", {}).values(), node)
        for element in hidden:
            node = at_path(answer["tree"], element["path"])
            self.assertIsNotNone(node, element)
            self.assertNotIn("position", node, element)
            self.assertNotIn("size", node, element)
        # The search reports a hidden element without bounds.
        named = [e for e in hidden if e["name"]]
        matches = self.find(self.pid, named[0]["name"])
        found = [m for m in self.kestle("a11y-find", "--pid", str(self.pid), "--text",
                                        named[0]["name"], "--all")["matches"]
                 if m["path"] == named[0]["path"]]
        self.assertEqual(len(found), 1, (named[0], matches))
        self.assertNotIn("bounds", found[0])


if __name__ == "__main__":
    unittest.main()
