"""Typing that arrives exactly or says it may not have: real GTK entries (zenity) read back
through the accessibility bus, a Qt line edit read back from the file its application writes,
with the keyboard's locks on, an application stopped while text goes to it, several typers at once
on one display, and typers ended by signals. On X11 the user's keymap (xmodmap -pke) must read
the same afterwards every time (once a keeper holding keycodes for a stopped application has given
them back). On Wayland each typer types on a virtual keyboard of its own with a keymap of its own:
the user's keyboard, its keymap and its locks are never touched, and keys queued for an
application are read with the keymap they were typed with, however long it takes. On GNOME text
goes through the shell's input method, which no keymap or lock touches, and reaches a stopped
application once it goes on. On KDE typers type through KWin's one keyboard, on the user's keymap
under its locks, and paste what it lacks: the keymap is never touched either."""

import json
import os
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from vdesk import VirtualDesktop, on_each_desktop, on_gnome, program

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_READER = os.path.join(HERE, "atspi_text.py")
QT_FORM = os.path.join(HERE, "apps", "qt_form.py")
SYSTEM_PYTHON = "/usr/bin/python3"
HAVE_PYQT5 = subprocess.run([SYSTEM_PYTHON, "-c", "import PyQt5.QtWidgets"],
                            stderr=subprocess.DEVNULL).returncode == 0

# Letters in both cases, shifted punctuation, and characters the keymap lacks.
MIXED = "Hello W\u00f6rld, \u00c9t\u00e9 \u00c0Z 1! \u03a9\u03c9 \u2713"
# Long enough to keep typing while the receiver is stopped: several batches of spare keycodes.
LONG = ("Gr\u00fc\u00dfe \u03a9mega \u2713 \u0416\u0438\u0437\u043d\u044c " * 8).strip()


class Entry:
    """A zenity entry dialog with the keyboard focus."""

    def __init__(self, desk, text=None):
        self.desk = desk
        args = ["zenity", "--entry", "--title", "Typing"]
        if text is not None:
            args += ["--entry-text", text]
        self.proc = desk.start(args, capture=True)
        self.window = desk.window_of(self.proc.pid)
        desk.wait_for(self.has_focus, "the entry to take the focus")
        # The accessibility tree shows the entry once the application registered on the bus.
        desk.wait_for(lambda: self.texts() != [], "the entry on the accessibility bus")

    def has_focus(self):
        return self.desk.focused_window() == self.window

    def texts(self):
        r = self.desk.run([SYSTEM_PYTHON, TEXT_READER, str(self.proc.pid)], timeout=30)
        return json.loads(r.stdout) if r.returncode == 0 else None

    def text(self):
        return self.texts()[0]


# The session keyboard's locked modifiers on Wayland (the default keymap's Lock and Mod2), and the
# evdev codes of two of its keys.
CAPS_AND_NUM_LOCK = 2 | 16
KEY_A, KEY_NUMPAD_1 = 30, 79


class ExactTyping:
    def setUp(self):
        self.desk = VirtualDesktop(desktop=self.desktop).__enter__()
        self.addCleanup(self.desk.close)
        self.keymap_before = self.keymap()

    def keymap(self):
        """The X keymap; on Wayland each keyboard has its own, and the user's is never touched."""
        if self.desktop != "x11":
            return None
        return self.desk.run(["xmodmap", "-pke"]).stdout

    def assert_keymap_as_before(self):
        """The keymap as it was, once nobody holds borrowed keycodes any longer: a typer that
        ended while its receiver had not read every key leaves them to a keeper, which gives
        them back as soon as the receiver has read them."""
        if self.desktop != "x11":
            return
        try:
            self.desk.wait_for(lambda: b"not found" in self.desk.run(
                ["xprop", "-root", "_KESTLE_BORROWED_KEYCODES"]).stdout,
                "borrowed keycodes given back", timeout=20)
        except TimeoutError:
            pass  # the comparison says what is left
        self.assertEqual(self.keymap(), self.keymap_before, "the keymap was left changed")
        record = self.desk.run(["xprop", "-root", "_KESTLE_BORROWED_KEYCODES"]).stdout
        self.assertIn(b"not found", record)

    def settled_text(self, entry, length):
        """The entry's text once the typing is over. On X11 a typer returns once the receiver has
        read its keys; on Wayland (and KDE, for keys) once the compositor has passed them on, and
        the application reads them in its own time: the text is waited for until it is `length`
        long (on GNOME as well, where the shell hands text over at once)."""
        if self.desktop != "x11":
            try:
                self.desk.wait_for(lambda: len(entry.text()) >= length, "the typed text", 20)
            except TimeoutError:
                pass  # the comparison says what is missing
        return entry.text()

    def kestle_ok(self, *args):
        status, out, raw = self.desk.kestle(*args)
        self.assertEqual(status, 0, raw)
        return out

    def helper(self, method, params):
        line = json.dumps({"id": 1, "method": method, "params": params}) + "\n"
        r = self.desk.run([program("velloc-helper")], input=line.encode(), timeout=60)
        return json.loads(r.stdout.decode().splitlines()[0])

    def lock_states(self):
        q = self.desk.run(["xset", "q"]).stdout.decode()
        return {name: re.search(name + r":\s+(on|off)", q).group(1) == "on"
                for name in ("Caps Lock", "Num Lock")}

    def user_types_a_and_1(self):
        """The user's own keyboard types "a" and keypad 1, under its locks: "A1" with both on."""
        if self.desktop != "x11":
            self.desk.session_keyboard(f"tap {KEY_A}", f"tap {KEY_NUMPAD_1}")
        else:
            self.desk.run(["xdotool", "key", "a", "KP_End"])

    def test_locks_on_change_neither_text_nor_combinations(self):
        if self.desktop != "x11":
            self.desk.session_keyboard(f"locks {CAPS_AND_NUM_LOCK}")
        else:
            self.desk.run(["xdotool", "key", "Caps_Lock", "Num_Lock"])
            self.assertEqual(self.lock_states(), {"Caps Lock": True, "Num Lock": True})
        entry = Entry(self.desk, "")
        # The user's keyboard types under its locks.
        self.user_types_a_and_1()
        self.desk.wait_for(lambda: entry.text() == "A1", "the user's keys")
        # A combination: ctrl+a selects all, whatever Caps Lock says; typing replaces it.
        self.kestle_ok("keypress", "--combo", "ctrl+a")
        self.kestle_ok("type", "--text", MIXED)
        self.assertEqual(self.settled_text(entry, len(MIXED)), MIXED)
        # A key and a shifted key read as they would without the lock.
        self.kestle_ok("keypress", "--combo", "a")
        self.kestle_ok("keypress", "--combo", "shift+b")
        answer = self.helper("type", {"text": "xY\u00e9\u00c9"})
        self.assertEqual(answer["result"], {"success": True, "length": 4}, answer)
        answer = self.helper("pressKey", {"key": "c", "modifiers": ["shift"]})
        self.assertTrue(answer["result"]["success"], answer)
        self.assertEqual(self.settled_text(entry, len(MIXED) + 7), MIXED + "aBxY\u00e9\u00c9C")
        # The locks are as the user left them.
        if self.desktop == "x11":
            self.assertEqual(self.lock_states(), {"Caps Lock": True, "Num Lock": True})
        self.user_types_a_and_1()
        self.desk.wait_for(lambda: entry.text() == MIXED + "aBxY\u00e9\u00c9CA1", "the user's keys")
        self.assert_keymap_as_before()

    def type_while_stopped(self, entry, argv, stop_for=None, request=b""):
        """Starts a typer, stops the entry's application a moment later, and lets it go on after
        `stop_for` seconds, or only once the typer has ended; returns the typer's exit status and
        output."""
        typer = self.desk.popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        typer.stdin.write(request)
        typer.stdin.close()
        typer.stdin = None
        time.sleep(0.3)
        os.kill(entry.proc.pid, signal.SIGSTOP)
        try:
            if stop_for is not None:
                time.sleep(stop_for)
                os.kill(entry.proc.pid, signal.SIGCONT)
            out, _ = typer.communicate(timeout=60)
        finally:
            os.kill(entry.proc.pid, signal.SIGCONT)
        return typer.returncode, out

    def test_a_stopped_application_gets_its_text_once_it_goes_on(self):
        entry = Entry(self.desk)
        status, out = self.type_while_stopped(
            entry, [program("kestle-mac"), "type", "--text", LONG], 1.5)
        self.assertEqual((status, json.loads(out)), (0, {"ok": True, "chars": len(LONG)}))
        self.assertEqual(self.settled_text(entry, len(LONG)), LONG)
        self.assert_keymap_as_before()

    def test_an_application_stopped_for_6_seconds_gets_every_character(self):
        """Typing ends without waiting for a receiver that does not read its keys: on X11 the
        keycodes borrowed for them stay mapped (a keeper holds them) until it has read them, so
        the text arrives whole once the application goes on; on Wayland and GNOME nothing is
        borrowed. On KDE what the keymap lacks is pasted and the user's clipboard must go back,
        so typing fails once the receiver has not read the pasted text within 5 seconds."""
        if self.desktop == "kde":
            self.check_stopped_receiver_fails_on_kde()
            return
        entry = Entry(self.desk)
        status, out = self.type_while_stopped(
            entry, [program("kestle-mac"), "type", "--text", LONG], 6)
        self.assertEqual((status, json.loads(out)), (0, {"ok": True, "chars": len(LONG)}))
        self.assertEqual(self.settled_text(entry, len(LONG)), LONG)
        self.assert_keymap_as_before()

        # The helper's "type", twice in one process: the second finds the first's keycodes kept
        # for the stopped application and types beside them.
        self.kestle_ok("keypress", "--combo", "ctrl+a")
        self.kestle_ok("keypress", "--combo", "delete")
        request = "".join(json.dumps({"id": n, "method": "type", "params": {"text": LONG}}) + "\n"
                          for n in (7, 8))
        status, out = self.type_while_stopped(
            entry, [program("velloc-helper")], 6, request=request.encode())
        answers = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual(answers, [{"id": n, "result": {"success": True, "length": len(LONG)}}
                                   for n in (7, 8)])
        self.assertEqual(self.settled_text(entry, 2 * len(LONG)), LONG + LONG)
        self.assert_keymap_as_before()

    def check_stopped_receiver_fails_on_kde(self):
        unconfirmed = "read the pasted text within 5 seconds"
        entry = Entry(self.desk)
        status, out = self.type_while_stopped(
            entry, [program("kestle-mac"), "type", "--text", LONG])
        answer = json.loads(out)
        self.assertEqual((status, answer["code"]), (3, 3), answer)
        self.assertIn(unconfirmed, answer["error"])
        self.assertTrue(answer["error"].endswith("the text may be incomplete"), answer)

        request = json.dumps({"id": 7, "method": "type", "params": {"text": LONG}}) + "\n"
        status, out = self.type_while_stopped(
            entry, [program("velloc-helper")], request=request.encode())
        answer = json.loads(out)
        self.assertEqual(answer["id"], 7)
        self.assertNotIn("result", answer)
        self.assertEqual(answer["error"]["code"], -32000)
        self.assertIn(unconfirmed, answer["error"]["message"])
        self.assertTrue(answer["error"]["message"].endswith("the text may be incomplete"))

    def test_a_qt_line_edit_gets_its_text_and_typing_says_so(self):
        if not HAVE_PYQT5:
            self.skipTest("python3-pyqt5 is not installed")
        if self.desktop not in ("x11", "wayland"):
            self.skipTest("Qt's typing is tried on X11 and on sway")
        with tempfile.TemporaryDirectory() as scratch:
            seen = os.path.join(scratch, "seen")
            env = {"QT_QPA_PLATFORM": "wayland"} if self.desktop == "wayland" else None
            app = self.desk.start([SYSTEM_PYTHON, QT_FORM, seen], env=env)

            def said():
                with open(seen, encoding="utf-8") as f:
                    return f.read()
            self.desk.wait_for(lambda: said() == "ready", "the Qt window")
            window = self.desk.window_of(app.pid)
            self.desk.activate(window)
            text = "Zo\u00eb \u2713 \u0416"
            self.assertEqual(self.kestle_ok("type", "--text", text), {"ok": True,
                                                                     "chars": len(text)})
            self.desk.wait_for(lambda: said() == "text:" + text, "the typed text", timeout=20)
            answer = self.helper("type", {"text": "!"})
            self.assertEqual(answer["result"], {"success": True, "length": 1}, answer)
            self.desk.wait_for(lambda: said() == "text:" + text + "!", "the typed text")

    @staticmethod
    def typer_texts():
        # Each typer its own characters the keymap lacks (Greek, Cyrillic) and its own ASCII
        # letter, 50 characters each, so every character can be counted.
        texts = []
        for i in range(4):
            unit = chr(0x3B1 + i) + chr(0x430 + i) + chr(ord("k") + i) + chr(0x3C9 - i) + " "
            texts.append(unit * 10)
        return texts

    def assert_all_arrived(self, entry, texts):
        got = self.settled_text(entry, sum(len(t) for t in texts))
        self.assertEqual(len(got), sum(len(t) for t in texts), got)
        for text in texts:
            for ch in set(text) - {" "}:
                self.assertEqual(got.count(ch), text.count(ch), f"{ch!r} in {got!r}")
        self.assert_keymap_as_before()

    def test_four_typers_at_once_through_kestle_mac(self):
        entry = Entry(self.desk)
        texts = self.typer_texts()
        typers = [self.desk.popen([program("kestle-mac"), "type", "--text", t],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                  for t in texts]
        for typer, text in zip(typers, texts):
            out, _ = typer.communicate(timeout=60)
            self.assertEqual((typer.returncode, json.loads(out)),
                             (0, {"ok": True, "chars": len(text)}))
        self.assert_all_arrived(entry, texts)

    def test_four_typers_at_once_through_the_host(self):
        entry = Entry(self.desk)
        texts = self.typer_texts()
        _, port, _ = self.desk.host()
        answers = [None] * len(texts)

        def post(i):
            body = json.dumps({"id": i, "method": "type", "params": {"text": texts[i]}})
            r = self.desk.run(["curl", "-sS", "-X", "POST", "-H", f"@{self.desk.token_header}",
                               "--data-binary", body, f"http://127.0.0.1:{port}/rpc"])
            answers[i] = json.loads(r.stdout)

        threads = [threading.Thread(target=post, args=(i,)) for i in range(len(texts))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i, text in enumerate(texts):
            self.assertEqual(answers[i], {"id": i, "result": {"success": True,
                                                              "length": len(text)}})
        self.assert_all_arrived(entry, texts)

    def start_typer_with_borrowed_keys(self):
        """A kestle-mac typing a long text of characters the keymap lacks, once it has keycodes
        borrowed."""
        typer = subprocess.Popen([program("kestle-mac"), "type", "--text", LONG * 4],
                                 env=self.desk.env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.desk.wait_for(
            lambda: b"=" in self.desk.run(["xprop", "-root",
                                           "_KESTLE_BORROWED_KEYCODES"]).stdout,
            "keycodes borrowed", timeout=20, interval=0.01)
        return typer

    def test_typers_ended_by_signals_leave_the_keymap_as_they_found_it(self):
        if self.desktop == "wayland":
            self.skipTest("on Wayland a typer's keymap belongs to its own keyboard, which ends "
                          "with it: nothing is borrowed, so nothing is left to give back")
        if self.desktop == "gnome":
            self.skipTest("on GNOME text goes through the shell's input method: no keymap is "
                          "changed, so nothing is left to give back")
        if self.desktop == "kde":
            self.skipTest("on KDE the keymap is never changed, so nothing is left to give back; "
                          "the clipboard a typer ended by a signal gives back is test_kde.py's")
        Entry(self.desk)
        for sig in (signal.SIGTERM, signal.SIGINT):
            typer = self.start_typer_with_borrowed_keys()
            typer.send_signal(sig)
            typer.communicate(timeout=30)
            self.assertEqual(typer.returncode, -sig)
            self.assert_keymap_as_before()

        # SIGKILL leaves no chance to give anything back: the next run does, whether it needs
        # spare keycodes itself or not.
        for second_run in ("\u00e9", "x"):
            self.kill_leaving_keys_borrowed()
            self.kestle_ok("type", "--text", second_run)
            self.assert_keymap_as_before()

    def kill_leaving_keys_borrowed(self):
        # A kill that lands between two batches leaves nothing borrowed: then it is tried again.
        for _ in range(5):
            typer = self.start_typer_with_borrowed_keys()
            typer.kill()
            typer.communicate(timeout=30)
            if self.keymap() != self.keymap_before:
                return
        self.fail("no kill left keycodes borrowed")


class PastedText:
    """GNOME: an entry whose toolkit does not speak the text input protocol (GTK's simple input
    context) gets its text pasted through the clipboard, exactly, after the keys before it; and
    the user's clipboard holds what it held before."""

    def clipboard(self):
        """The clipboard's text, read by the shell itself."""
        self.desk.shell_eval("St.Clipboard.get_default().get_text(St.ClipboardType.CLIPBOARD, "
                             "(c, text) => { globalThis.kestleTestClipboard = text; }), 1")
        return self.desk.wait_for(lambda: self.desk.shell_eval(
            "(() => { const t = globalThis.kestleTestClipboard; "
            "delete globalThis.kestleTestClipboard; return t === undefined ? null : [t]; })()"),
            "the clipboard's text")[0]

    def test_text_is_pasted_and_the_clipboard_given_back(self):
        with VirtualDesktop(desktop=self.desktop) as desk:
            self.desk = desk
            desk.shell_eval("St.Clipboard.get_default().set_text(St.ClipboardType.CLIPBOARD, "
                            "'the user\u2019s own'), 1")
            self.assertEqual(self.clipboard(), "the user\u2019s own")
            proc = desk.start(["zenity", "--entry", "--title", "Pasted", "--entry-text", "old"],
                              capture=True, env={"GTK_IM_MODULE": "gtk-im-context-simple"})
            window = desk.window_of(proc.pid)
            desk.wait_for(lambda: desk.focused_window() == window, "the entry's focus")
            for args in (["keypress", "--combo", "ctrl+a"], ["type", "--text", MIXED],
                         ["keypress", "--combo", "return"]):
                status, out, raw = desk.kestle(*args)
                self.assertEqual(status, 0, raw)
            self.assertEqual(proc.communicate(timeout=20)[0].decode(), MIXED + "\n")
            self.assertEqual(self.clipboard(), "the user\u2019s own")


ExactTypingOnX11, ExactTypingOnWayland, ExactTypingOnGnome, ExactTypingOnKde = on_each_desktop(
    ExactTyping)
PastedTextOnGnome = on_gnome(PastedText)

if __name__ == "__main__":
    unittest.main()
