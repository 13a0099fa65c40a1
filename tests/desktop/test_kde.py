"""What only the KDE desktop has: KWin hands its fake input and its screenshots only to programs a
desktop entry names (scripts/kde_authorize.sh), and the permission report says when that is
missing; text the keyboard layout lacks is pasted, and the user's clipboard comes back whole,
also when the typer is ended by a signal on the way; a dialog's parent makes it a sheet; typing on
a layout other than US, AltGr included; and the screens KWin gives. The clipboard is read by wl-paste, the observer."""

import json
import os
import shutil
import signal
import subprocess
import time
import unittest

from vdesk import BUILD_DIR, SOURCE_DIR, VirtualDesktop, on_kde, program

USERS_TEXT = "the user's own clipboard ✓"
MODAL_DIALOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "modal_dialog.py")
SYSTEM_PYTHON = "/usr/bin/python3"


class Session:
    def setUp(self):
        self.desk = VirtualDesktop(desktop=self.desktop).__enter__()
        self.addCleanup(self.desk.close)

    def entry(self):
        """A zenity entry with the keyboard focus."""
        proc = self.desk.start(["zenity", "--entry", "--title", "KDE"], capture=True)
        window = self.desk.window_of(proc.pid)
        self.desk.wait_for(lambda: self.desk.focused_window() == window, "the entry's focus")
        return proc

    def confirm(self, entry):
        """Return in the entry: what zenity prints."""
        status, _, raw = self.desk.kestle("keypress", "--combo", "return")
        self.assertEqual(status, 0, raw)
        out, _ = entry.communicate(timeout=20)
        return out.decode()

    def clipboard(self):
        """What the clipboard holds as text, through wl-paste; None when it holds nothing (KWin
        then tells a new reader nothing at all, so wl-paste waits: a second tells)."""
        r = self.desk.run(["timeout", "2", "wl-paste", "--no-newline"])
        return r.stdout.decode() if r.returncode == 0 else None


class Authorisation(Session):
    def test_a_program_kwin_does_not_know_says_so_until_it_is_authorised(self):
        # Two programs of the build, with their modules, where no desktop entry names them.
        built, elsewhere = self.desk.programs or BUILD_DIR, os.path.join(self.desk.runtime_dir,
                                                                          "elsewhere")
        bundle = os.path.join("VellocHost.app", "Contents")
        for directory, names in (("bin", ["kestle-mac"]), (os.path.join(bundle, "MacOS"),
                                                            ["access-probe"])):
            os.makedirs(os.path.join(elsewhere, directory))
            modules = [n for n in os.listdir(os.path.join(built, directory)) if n.endswith(".so")]
            for name in names + modules:
                shutil.copy2(os.path.join(built, directory, name),
                             os.path.join(elsewhere, directory, name))
        shutil.copytree(os.path.join(built, bundle, "Frameworks"),
                        os.path.join(elsewhere, bundle, "Frameworks"))
        shutil.copy2(os.path.join(built, bundle, "Info.plist"),
                     os.path.join(elsewhere, bundle, "Info.plist"))
        probe = os.path.join(elsewhere, "VellocHost.app", "Contents", "MacOS", "access-probe")
        kestle = os.path.join(elsewhere, "bin", "kestle-mac")

        def report():
            r = self.desk.run([probe])
            self.assertEqual(r.returncode, 0, r.stderr)
            out = json.loads(r.stdout)
            return out["accessibility"], out["screenRecording"]

        self.assertEqual(report(), (False, False))
        status, out, _ = self.run_kestle(kestle, "type", "--text", "x")
        self.assertEqual((status, out.get("permission")), (1, "accessibility"))
        shot = os.path.join(self.desk.runtime_dir, "unauthorised.png")
        status, out, _ = self.run_kestle(kestle, "screenshot", "-o", shot)
        self.assertEqual((status, out.get("permission")), (1, "screenRecording"))
        self.assertIn("scripts/kde_authorize.sh", out["error"])
        self.assertFalse(os.path.exists(shot))

        # The documented command, as the desktop's user: KWin knows them once it has read its
        # service cache again (it looks at most every few seconds).
        authorise = [os.path.join(SOURCE_DIR, "scripts", "kde_authorize.sh"), elsewhere]
        r = self.desk.run(["bash", *authorise])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.desk.wait_for(lambda: report() == (True, True), "KWin to know the programs", 30)
        status, out, raw = self.run_kestle(kestle, "screenshot", "-o", shot)
        self.assertEqual(status, 0, raw)
        # And again not, once taken away.
        r = self.desk.run(["bash", authorise[0], "--remove", elsewhere])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.desk.wait_for(lambda: report() == (False, False), "KWin to forget them", 30)

    def run_kestle(self, kestle, *args):
        r = self.desk.run([kestle, *args])
        return r.returncode, json.loads(r.stdout), r.stdout


class Clipboard(Session):
    def test_pasted_text_arrives_and_the_clipboard_comes_back(self):
        text = "Grüße, naïve café: 日本語 € 👍🏽 ✓ x"
        # An empty clipboard stays empty.
        entry = self.entry()
        self.assertEqual(self.desk.kestle("type", "--text", text)[:2],
                         (0, {"ok": True, "chars": len(text) - 1}))  # 👍🏽 is one character
        self.assertEqual(self.confirm(entry), text + "\n")
        self.assertIsNone(self.clipboard())

        # What the user copied comes back.
        self.desk.start(["wl-copy", "--foreground", USERS_TEXT])
        self.desk.wait_for(lambda: self.clipboard() == USERS_TEXT, "the user's copy")
        entry = self.entry()
        self.assertEqual(self.desk.kestle("type", "--text", text)[0], 0)
        self.assertEqual(self.confirm(entry), text + "\n")
        self.assertEqual(self.clipboard(), USERS_TEXT)

    def test_a_typer_ended_by_a_signal_gives_the_clipboard_back_first(self):
        self.desk.start(["wl-copy", "--foreground", USERS_TEXT])
        self.desk.wait_for(lambda: self.clipboard() == USERS_TEXT, "the user's copy")
        entry = self.entry()
        # The entry is stopped, so the paste waits for it; the typer is ended meanwhile.
        os.kill(entry.pid, signal.SIGSTOP)
        try:
            typer = self.desk.popen([program("kestle-mac"), "type", "--text", "Ωmega ✓"],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(1.0)
            typer.send_signal(signal.SIGTERM)
            typer.communicate(timeout=30)
            self.assertEqual(typer.returncode, -signal.SIGTERM)
        finally:
            os.kill(entry.pid, signal.SIGCONT)
        self.assertEqual(self.clipboard(), USERS_TEXT)


class Sheets(Session):
    def test_a_modal_dialog_of_a_window_is_its_sheet(self):
        proc = self.desk.start([SYSTEM_PYTHON, MODAL_DIALOG])
        dialog = self.desk.wait_for(
            lambda: next((w for w in self.desk.kwin_windows()
                          if w["pid"] == proc.pid and w["caption"] == "Sure" and w["active"]),
                         None), "the dialog in front")
        status, out, raw = self.desk.kestle("focused-window")
        self.assertEqual(status, 0, raw)
        self.assertEqual((out["pid"], out["id"], out["sheet"], out["panel"]),
                         (proc.pid, dialog["number"], True, False))


class GermanLayout:
    """A session whose keyboard layout is German, with US second: keys come from the layout in
    use (y and z swapped, umlauts on keys of their own, @ and € behind AltGr), and what it lacks
    is pasted."""

    def test_text_and_combinations_on_the_layout_in_use(self):
        with VirtualDesktop(desktop=self.desktop, keyboard_layouts="de,us") as desk:
            entry = desk.start(["zenity", "--entry", "--title", "Deutsch", "--entry-text",
                                "old"], capture=True)
            window = desk.window_of(entry.pid)
            desk.wait_for(lambda: desk.focused_window() == window, "the entry's focus")
            text = "Zürich yz Straße @ € {[]} ñ Ω"
            for args in (["keypress", "--combo", "ctrl+a"], ["type", "--text", text],
                         ["keypress", "--combo", "return"]):
                status, _, raw = desk.kestle(*args)
                self.assertEqual(status, 0, raw)
            out, _ = entry.communicate(timeout=20)
            self.assertEqual(out.decode(), text + "\n")


class Screens:
    """Two KWin outputs side by side: two screens, the first the main one."""

    def test_screen_info_with_two_outputs(self):
        with VirtualDesktop(desktop=self.desktop, outputs=[(800, 600), (800, 600)]) as desk:
            first, second = desk.kestle("screen-info")[1]["screens"]
            self.assertEqual((first["frame"], first["workArea"], first["menuBarHeight"]),
                             ({"x": 0, "y": 0, "width": 800, "height": 600},
                              {"x": 0, "y": 0, "width": 800, "height": 600}, 0))
            self.assertEqual(second["frame"], {"x": 800, "y": 0, "width": 800, "height": 600})
            self.assertNotEqual(first["id"], second["id"])


AuthorisationOnKde = on_kde(Authorisation)
ClipboardOnKde = on_kde(Clipboard)
SheetsOnKde = on_kde(Sheets)
GermanLayoutOnKde = on_kde(GermanLayout)
ScreensOnKde = on_kde(Screens)

if __name__ == "__main__":
    unittest.main()
