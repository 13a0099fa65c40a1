"""Keyboard input and the window commands on a real desktop, X11 and Wayland alike.

Typing goes into real GTK text fields (zenity dialogs) and is checked through what zenity prints
when its dialog is confirmed; on X11 the keymap is compared with xmodmap before and after. The
window listing is checked against the display server's own view (xwininfo and xdotool; swaymsg)."""

import unittest

from vdesk import VirtualDesktop, on_each_desktop, on_wayland

# ASCII, shifted characters, accented letters, other scripts and emoji (a family of several code
# points joined by zero-width joiners, a skin-tone modifier).
ENTRY_TEXT = "Hello, World! ~{}|<>?_ \u00c9t\u00e9 \u00fc\u00f1 \u03a9 \u4e16 " \
             "\U0001F468\u200d\U0001F469\u200d\U0001F467 \U0001F44D\U0001F3FD \u2713 x"


class Dialog:
    """A zenity dialog in the session, with its window."""

    def __init__(self, desk, *args):
        self.desk = desk
        self.proc = desk.start(["zenity", *args], capture=True)
        self.window = desk.window_of(self.proc.pid)
        desk.wait_for(lambda: desk.focused_window() == self.window, "the dialog to take the focus")

    def output(self, timeout=10):
        out, _ = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out.decode("utf-8")


class Typing:
    def setUp(self):
        self.desk = VirtualDesktop(desktop=self.desktop).__enter__()
        self.addCleanup(self.desk.close)

    def kestle_ok(self, *args):
        status, out, raw = self.desk.kestle(*args)
        self.assertEqual(status, 0, raw)
        return out

    def keymap(self):
        """The X keymap; on Wayland each keyboard has its own, and the user's is never touched."""
        if self.desktop == "wayland":
            return None
        return self.desk.run(["xmodmap", "-pke"]).stdout

    def test_type_puts_unicode_into_an_entry_and_leaves_the_keymap_as_found(self):
        before = self.keymap()
        dialog = Dialog(self.desk, "--entry", "--title", "Typing")
        out = self.kestle_ok("type", "--text", ENTRY_TEXT)
        # One character per grapheme cluster: the family and the thumb are one each.
        self.assertEqual(out, {"ok": True, "chars": 41})
        self.kestle_ok("keypress", "--combo", "return")
        self.assertEqual(dialog.output(), (0, ENTRY_TEXT + "\n"))
        self.assertEqual(self.keymap(), before)

    def test_tab_and_line_break_into_a_text_view(self):
        # A one-line entry takes Tab as "next field", so the tab goes into a multi-line view.
        text = "col1\tcol2\n\u00c7a va? \U0001F44D\U0001F3FD\tend"
        before = self.keymap()
        dialog = Dialog(self.desk, "--text-info", "--editable", "--title", "Editor")
        self.kestle_ok("type", "--text", text)
        # Ctrl+Tab leaves the text view for the dialog's default button.
        self.kestle_ok("keypress", "--combo", "ctrl+tab")
        self.kestle_ok("keypress", "--combo", "return")
        self.assertEqual(dialog.output(), (0, text))
        self.assertEqual(self.keymap(), before)

    def test_select_all_then_type_replaces_the_text(self):
        dialog = Dialog(self.desk, "--entry", "--title", "Replace", "--entry-text", "old text")
        self.kestle_ok("keypress", "--combo", "ctrl+a")
        self.kestle_ok("type", "--text", "fresh")
        self.kestle_ok("keypress", "--combo", "ctrl+a")
        self.kestle_ok("type", "--text", "N\u00e9w")
        self.kestle_ok("keypress", "--key-code", "36")
        self.assertEqual(dialog.output(), (0, "N\u00e9w\n"))


class Windows:
    def setUp(self):
        self.desk = VirtualDesktop(desktop=self.desktop).__enter__()
        self.addCleanup(self.desk.close)

    def geometry(self, window):
        """The window's client area in global coordinates, as the display server reports it."""
        return dict(zip(("x", "y", "width", "height"), self.desk.client_area(window)))

    def active(self):
        return self.desk.active_window()

    def test_windows_front_to_back_with_pid_title_and_bounds(self):
        dialogs = [Dialog(self.desk, "--info", "--title", f"Window {n}", "--text", f"number {n}")
                   for n in range(3)]
        # Each new dialog opens in front of the others.
        status, out, raw = self.desk.kestle("windows")
        self.assertEqual(status, 0, raw)
        listed = out["windows"]
        self.assertNotIn("titlesGated", out)
        self.assertEqual([w["windowID"] for w in listed], [d.window for d in reversed(dialogs)])
        for entry, dialog in zip(listed, reversed(dialogs)):
            n = dialogs.index(dialog)
            self.assertEqual(entry["pid"], dialog.proc.pid)
            self.assertEqual(entry["title"], f"Window {n}")
            self.assertEqual(entry["app"], self.desk.app_name("zenity"))
            self.assertEqual(entry["bounds"], self.geometry(dialog.window))
            self.assertEqual((entry["layer"], entry["alpha"], entry["minimized"]), (0, 1, False))

        # A minimised window leaves the on-screen listing and shows as minimised in the full one.
        self.desk.minimize(dialogs[1].window)
        self.desk.wait_for(
            lambda: dialogs[1].window not in
            [w["windowID"] for w in self.desk.kestle("windows")[1]["windows"]], "the minimise")
        full = self.desk.kestle("windows", "--on-screen-only", "false")[1]["windows"]
        minimised = [w for w in full if w["windowID"] == dialogs[1].window]
        self.assertEqual(len(minimised), 1)
        self.assertTrue(minimised[0]["minimized"])

    def test_focus_window_brings_a_window_from_behind_to_the_front(self):
        behind = Dialog(self.desk, "--info", "--title", "Behind", "--text", "behind")
        front = Dialog(self.desk, "--info", "--title", "Front", "--text", "front")
        self.assertEqual(self.active(), front.window)

        status, out, raw = self.desk.kestle("focus-window", "--pid", str(behind.proc.pid))
        self.assertEqual(status, 0, raw)
        self.assertTrue(out["ok"])
        self.assertEqual(out["target"], self.desk.app_name("zenity"))
        # Its accessibility window was found, made main and raised: nothing was partial.
        self.assertNotIn("partial", out)
        self.desk.wait_for(lambda: self.active() == behind.window, "the activation")

        status, out, raw = self.desk.kestle("active-window")
        self.assertEqual(status, 0, raw)
        self.assertEqual(out, {"app": self.desk.app_name("zenity"), "pid": behind.proc.pid,
                               "title": "Behind",
                               "windowID": behind.window,
                               "bounds": self.geometry(behind.window)})
        first = self.desk.kestle("windows")[1]["windows"][0]
        self.assertEqual(first["windowID"], behind.window)

        status, out, raw = self.desk.kestle("active-app")
        self.assertEqual(status, 0, raw)
        self.assertEqual((out["pid"], out["app"], out["isElectron"]),
                         (behind.proc.pid, self.desk.app_name("zenity"), False))

    def test_focus_window_for_a_process_that_is_not_running(self):
        status, out, raw = self.desk.kestle("focus-window", "--pid", "2147483647")
        self.assertEqual((status, out), (3, {"code": 3, "error":
                                             "no running application for pid 2147483647"}))


class WithoutSwayIpc:
    """A wlroots compositor without sway's IPC: the windows come from the foreign toplevel
    protocol, which names no processes and no places, so nothing is listed, while a window found
    through the accessibility bus is still matched by its title and brought to the front."""

    def test_windows_unlisted_and_focus_by_title(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            behind = Dialog(desk, "--info", "--title", "Behind", "--text", "behind")
            front = Dialog(desk, "--info", "--title", "Front", "--text", "front")
            self.assertEqual(desk.focused_window(), front.window)
            desk.env.pop("SWAYSOCK")
            self.assertEqual(desk.kestle("windows")[:2], (0, {"windows": []}))
            status, out, raw = desk.kestle("focus-window", "--pid", str(behind.proc.pid))
            # The application cannot be activated by its process; its window can, by its title.
            self.assertEqual((status, out), (0, {"ok": False, "target": "zenity"}), raw)
            desk.wait_for(lambda: desk.focused_window() == behind.window, "the activation")


TypingOnX11, TypingOnWayland, TypingOnGnome, TypingOnKde = on_each_desktop(Typing)
WindowsOnX11, WindowsOnWayland, WindowsOnGnome, WindowsOnKde = on_each_desktop(Windows)
WithoutSwayIpcOnWayland = on_wayland(WithoutSwayIpc)

if __name__ == "__main__":
    unittest.main()
