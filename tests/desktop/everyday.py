"""The everyday applications the end-to-end tests drive (browsers, GTK 4, Qt, an office suite):
how each is started on the virtual desktop the way a user's would run, the web page they show,
and the independent observers that say what happened (pyatspi through apps/app_observer.py, the
window title the page sets, a file the Qt window writes). Each test module starts its application
once and skips, saying why, when it is not installed."""

import json
import os
import shutil
import subprocess
import unittest

from vdesk import VirtualDesktop, program

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"
APP_OBSERVER = os.path.join(HERE, "apps", "app_observer.py")
QT_FORM = os.path.join(HERE, "apps", "qt_form.py")

# A form whose every change shows in the window's title, so the display server tells what the
# page did: "terms=0|1 name=TEXT go=N".
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>terms=0 name=old go=0</title></head>
<body>
<h1>Kestle form</h1>
<p><label><input type="checkbox" id="terms"> Accept terms</label></p>
<p><label for="name">Your name</label> <input type="text" id="name" value="old"></p>
<p><button id="go">Go ahead</button></p>
<script>
var pressed = 0;
function show() {
  document.title = "terms=" + (document.getElementById("terms").checked ? 1 : 0) +
      " name=" + document.getElementById("name").value + " go=" + pressed;
}
document.getElementById("terms").addEventListener("change", show);
document.getElementById("name").addEventListener("input", show);
document.getElementById("go").addEventListener("click", function () { pressed++; show(); });
</script>
</body></html>
"""

# What keeps a browser from reaching for a network this machine does not have, or from showing
# first-run pages.
CHROMIUM_QUIET = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--no-default-browser-check",
                  "--password-store=basic"]
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "startup.homepage_welcome_url": "",
    "startup.homepage_welcome_url.additional": "",
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "network.captive-portal-service.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
}


def require(*programs):
    """Skips the test module when one of the programs is not installed."""
    for name in programs:
        if not shutil.which(name):
            raise unittest.SkipTest(f"{name} is not installed")


def require_pyqt5():
    if subprocess.run([SYSTEM_PYTHON, "-c", "import PyQt5.QtWidgets"],
                      stderr=subprocess.DEVNULL).returncode != 0:
        raise unittest.SkipTest("python3-pyqt5 is not installed")


def write_page(desk):
    """The form as a file of the session; returns its file:// address."""
    path = os.path.join(desk.runtime_dir, "form.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write(PAGE)
    return "file://" + path


def start_firefox(desk, url):
    """Firefox on a fresh profile of the session's own, as a user starts it."""
    profile = os.path.join(desk.runtime_dir, "firefox-profile")
    os.makedirs(profile)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, value in FIREFOX_PREFS.items():
            f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
    return desk.start(["firefox-esr", "-no-remote", "-profile", profile, url])


def open_chromium(desk, url):
    """Chromium opened through velloc-helper's "openApp", from a desktop entry of the session's
    own (as root it needs --no-sandbox); returns its pid."""
    applications = os.path.join(desk.env["HOME"], ".local", "share", "applications")
    os.makedirs(applications, exist_ok=True)
    profile = os.path.join(desk.runtime_dir, "chromium-profile")
    sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
    with open(os.path.join(applications, "kestle-chromium.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium " +
                " ".join(sandbox + CHROMIUM_QUIET + [f"--user-data-dir={profile}", url]) + "\n")
    answer = helper(desk, "openApp", {"bundleId": "kestle-chromium"})
    return answer["result"]["pid"]


def helper(desk, method, params, timeout=120):
    line = json.dumps({"id": 1, "method": method, "params": params}) + "\n"
    r = desk.run([program("velloc-helper")], input=line.encode(), timeout=timeout)
    return json.loads(r.stdout.decode().splitlines()[0])


def observe(desk, *args):
    """What pyatspi sees (apps/app_observer.py)."""
    r = desk.run([SYSTEM_PYTHON, APP_OBSERVER, *map(str, args)], timeout=300)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return json.loads(r.stdout)


def window_title(desk, window):
    return desk.run(["xdotool", "getwindowname", str(window)]).stdout.decode().strip()


def centre(bounds):
    return bounds["x"] + bounds["width"] / 2, bounds["y"] + bounds["height"] / 2


def inside(bounds, area):
    x, y, w, h = area
    return (bounds["x"] >= x and bounds["y"] >= y and bounds["x"] + bounds["width"] <= x + w
            and bounds["y"] + bounds["height"] <= y + h)


def at_path(tree, path):
    """The node of a traversal's tree (rooted at the application) at an index path."""
    node = tree
    for index in path:
        children = node.get("children", [])
        if not 0 <= index < len(children):
            return None
        node = children[index]
    return node


def tree_nodes(tree):
    """Every node of a traversal's tree, in pre-order."""
    yield tree
    for child in tree.get("children", []):
        yield from tree_nodes(child)


class OneApplication(unittest.TestCase):
    """A test case class whose tests share one virtual desktop (X11 unless `desktop` says
    otherwise) and one start of their application, made by `start_application`."""

    desktop = "x11"

    @classmethod
    def setUpClass(cls):
        cls.desk = VirtualDesktop(desktop=cls.desktop).__enter__()
        try:
            cls.start_application()
        except BaseException:
            cls.desk.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desk.close()

    @classmethod
    def start_application(cls):
        raise NotImplementedError

    def kestle(self, *args):
        """kestle-mac's answer, which must be a success."""
        status, out, raw = self.desk.kestle(*args)
        self.assertEqual(status, 0, raw)
        return out

    def find(self, pid, text, role=None):
        args = ["a11y-find", "--pid", str(pid), "--text", text]
        if role:
            args += ["--role", role]
        return self.kestle(*args)["matches"]


class FormPage(OneApplication):
    """A browser showing the page write_page makes: its title says what the form holds."""

    @classmethod
    def wait_for_page(cls):
        cls.window = cls.desk.window_of(cls.pid, timeout=60)
        cls.desk.wait_for(lambda: window_title(cls.desk, cls.window).startswith("terms=0"),
                          "the form's page", timeout=60)

    def checkbox(self):
        """The box as a11y-find reports it, once it has its place: right after its tree appears
        the page is not laid out yet, and a frame that is no place is left out."""
        def placed():
            matches = self.find(self.pid, "Accept terms", "AXCheckBox")
            self.assertEqual(len(matches), 1, matches)
            return matches[0] if "bounds" in matches[0] else None
        return self.desk.wait_for(placed, "the box laid out")

    def title(self):
        return window_title(self.desk, self.window)
