"""A private virtual desktop for end-to-end tests and the demo.

One session of its own: a fresh XDG_RUNTIME_DIR, a private session bus, the accessibility bus,
and a display server: Xvfb with openbox (the X11 desktop), or headless sway (the Wayland desktop);
real applications are started on demand. Leaving the session ends exactly the processes it
started, and everything they left behind: the harness makes itself the subreaper of its
descendants, so daemons that detach still come back to it and are ended.

The GNOME form (GNOME Shell on Wayland, headless, with mutter's virtual monitors): the shell
runs as the same unprivileged user as sway, with a private system bus, PipeWire and WirePlumber
of its own, the shell extension under test installed and enabled, and the tests' own observer
extension beside it (gnome_observer/). A GNOME session takes seconds to start, so one session
serves every test of a process (one test module) that asks for the same screens: each test's
desktop is a scope of it that ends the applications the test started; the session itself ends
when the process does.

The KDE form (KWin on Wayland, headless, with its virtual outputs): KWin runs as the same
unprivileged user as sway, from a copy of its binary without the file capability Debian gives it
(a container may not grant it). KWin hands its fake input and its screenshots only to programs it
can identify by their executable, which it cannot for another user's processes, so in this form
everything the session runs (its buses, the applications, the programs under test and the
observers that read applications through AT-SPI, which answers other users only in part) runs as
that user, the programs from a place that user can reach, authorised the way a user authorises
them (scripts/kde_authorize.sh); the harness itself joins the session's buses.
A KWin session serves every test of a process (one test module) that asks for the same screens:
each test's desktop is a scope of it that ends what the test started.

The Wayland form: sway refuses to run as root, so when the harness runs as root (as CI does) it
runs sway as an unprivileged user of its own (created once, see WAYLAND_USER), in a runtime
directory owned by that user. Headless sway's seat has no keyboard, and clients only get keyboard
focus from a keyboard that exists when they map, so the harness holds one virtual keyboard for the
session's life, as a real desktop's keyboard would be. GTK programs are started with
GDK_BACKEND=wayland.
"""

import atexit
import contextlib
import ctypes
import glob
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

PR_SET_CHILD_SUBREAPER = 36

BUILD_DIR = os.environ.get(
    "KESTLE_BUILD_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
BIN_DIR = os.path.join(BUILD_DIR, "bin")
BUNDLE_DIR = os.path.join(BUILD_DIR, "VellocHost.app")

# The unprivileged user headless sway, GNOME Shell and KWin run as when the harness runs as root.
WAYLAND_USER = "kestle-desk"
DESKTOPS = ("x11", "wayland", "gnome", "kde")
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
SYSTEM_PYTHON = "/usr/bin/python3"
EXTENSION_UUID = "kestle@kestle.dev"
OBSERVER_UUID = "kestle-test-observer@kestle.dev"


def program(name):
    """Path of a built program: build/bin first, then the host bundle."""
    for d in (BIN_DIR, os.path.join(BUNDLE_DIR, "Contents", "MacOS")):
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise FileNotFoundError(name)


def _become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _children_of(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        if ppid == pid:
            out.append(int(entry))
    return out


def wayland_missing():
    """Why the Wayland desktop cannot run here, or None."""
    for tool in ("sway", "swaymsg"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    if os.geteuid() == 0 and not shutil.which("useradd"):
        try:
            pwd.getpwnam(WAYLAND_USER)
        except KeyError:
            return f"sway refuses root and there is no user {WAYLAND_USER} nor useradd"
    return None


def gnome_missing():
    """Why the GNOME desktop cannot run here, or None."""
    for tool in ("gnome-shell", "pipewire", "wireplumber", "dbus-daemon"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    if not os.path.exists(SYSTEM_PYTHON):
        return f"{SYSTEM_PYTHON} (with python3-gi) is not installed"
    if not os.path.isdir(extension_dir()):
        return f"the shell extension is not built ({extension_dir()})"
    if os.geteuid() == 0 and not shutil.which("useradd"):
        try:
            pwd.getpwnam(WAYLAND_USER)
        except KeyError:
            return f"GNOME runs unprivileged here and there is no user {WAYLAND_USER} nor useradd"
    return None


def kde_missing():
    """Why the KDE desktop cannot run here, or None."""
    for tool in ("kwin_wayland", "kbuildsycoca5", "dbus-daemon"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    if not os.path.exists(SYSTEM_PYTHON):
        return f"{SYSTEM_PYTHON} (with python3-gi) is not installed"
    if not os.path.exists(os.path.join(BIN_DIR, "libkestle-desktop-kde.so")):
        return f"the KDE desktop module is not built ({BIN_DIR})"
    if os.geteuid() == 0 and not shutil.which("useradd"):
        try:
            pwd.getpwnam(WAYLAND_USER)
        except KeyError:
            return f"KWin runs unprivileged here and there is no user {WAYLAND_USER} nor useradd"
    return None


def desktop_missing(desktop):
    """Why `desktop` cannot run here, or None."""
    if desktop == "wayland":
        return wayland_missing()
    if desktop == "gnome":
        return gnome_missing()
    if desktop == "kde":
        return kde_missing()
    return None


def extension_dir(form="legacy"):
    """The built shell extension in the form a shell of that kind loads."""
    return os.path.join(BUILD_DIR, "share", "gnome-shell-extension", form, EXTENSION_UUID)


def _wayland_user():
    """(uid, gid) sway runs as: the unprivileged user of the harness when we are root."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(WAYLAND_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", WAYLAND_USER], check=True)
        entry = pwd.getpwnam(WAYLAND_USER)
    return entry.pw_uid, entry.pw_gid


def _write_private(path, text):
    """Writes `text` to a new file only its owner may open, renamed over `path`."""
    fd = os.open(path + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


class VirtualDesktop:
    def __init__(self, width=1280, height=800, window_manager=True, server_options=(),
                 desktop="x11", outputs=None, sway_config=(), extension=True,
                 keyboard_layouts=None):
        self.width = width
        self.height = height
        self.window_manager = window_manager
        self.server_options = list(server_options)  # further Xvfb options
        self.desktop = desktop
        # Wayland: the outputs' sizes, side by side from the left.
        self.outputs = list(outputs) if outputs else [(width, height)]
        self.sway_config = list(sway_config)  # further lines of sway's configuration
        self.extension = extension  # GNOME: whether the shell extension under test is enabled
        # KDE: the keyboard layouts KWin starts with ("de,us": German in use); None for KWin's
        # default.
        self.keyboard_layouts = keyboard_layouts
        self.procs = []
        self.env = None
        self.runtime_dir = None
        self.keyboard = None
        self.sway_socket = None
        self.wm = None
        self.session = None  # GNOME, KDE: the shared session this desktop is a scope of
        self.uid = self.gid = None  # GNOME, KDE: the session's user when the harness is root
        self.shell_env = None  # GNOME: the environment the shell and its daemons run in
        self.shell = None  # GNOME: the gnome-shell process
        self.observer = None  # KDE: the resident KWin observer (kwin_observer.py)
        self.programs = None  # KDE: where the session's user runs the built programs from

    # ---- life cycle ------------------------------------------------------------------------

    def __enter__(self):
        _become_subreaper()
        if self.desktop == "gnome":
            self._join_gnome_session()
            return self
        if self.desktop == "kde":
            self._join_kde_session()
            return self
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self):
        self.runtime_dir = tempfile.mkdtemp(prefix="kestle-session-")
        os.chmod(self.runtime_dir, 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                            "WAYLAND_DISPLAY", "SWAYSOCK", "KESTLE_SIM_DESKTOP",
                            "KESTLE_SIM_EVENT_LOG", "KESTLE_DESKTOP", "GDK_BACKEND",
                            "XDG_CURRENT_DESKTOP")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = os.path.join(self.runtime_dir, "home")
        os.makedirs(env["HOME"])
        env["GSETTINGS_BACKEND"] = "memory"
        env["NO_AT_BRIDGE"] = "0"
        env["GTK_MODULES"] = ""
        env["LC_ALL"] = "C.UTF-8"
        self.env = env

        # The session bus. GNOME's runs with a configuration of its own: the shell's user joins
        # it, and only the services the tests use are started on demand (not the dozen daemons
        # a full GNOME session brings up). KDE's runs as the session's user with the same
        # configuration: the harness joins it, and the services start as that user.
        if self.desktop == "kde":
            self.uid, self.gid = _wayland_user()
            for path in (self.runtime_dir, self.env["HOME"]):
                os.chown(path, self.uid, self.gid)
        if self.desktop in ("gnome", "kde"):
            bus_argv = ["dbus-daemon", "--config-file", self._bus_config("session"),
                        "--nofork", "--nopidfile", "--print-address=1"]
        else:
            bus_argv = ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"]
        bus = self._spawn(bus_argv, stdout=subprocess.PIPE, **self._user_kw())
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

        if self.desktop == "wayland":
            self._start_sway()
        elif self.desktop == "gnome":
            self._start_gnome()
        elif self.desktop == "kde":
            self._start_kde()
        else:
            self._start_x11()

        # The accessibility bus; its registry starts on demand.
        self._spawn([self._bus_launcher(), "--launch-immediately"], **self._user_kw())
        self.wait_for(self._a11y_bus_up, "the accessibility bus")

    def _start_x11(self):
        env = self.env
        # Xvfb on a display it picks itself.
        r, w = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0",
                     f"{self.width}x{self.height}x24", "-nolisten", "tcp", "+extension", "XTEST",
                     "+extension", "RANDR", "-ac", *self.server_options], pass_fds=(w,))
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        env["DISPLAY"] = ":" + number.decode().strip()

        if self.window_manager:
            self._start_window_manager()

    def _start_sway(self):
        missing = wayland_missing()
        if missing:
            raise unittest.SkipTest(f"no Wayland desktop here: {missing}")
        uid, gid = _wayland_user()
        os.chown(self.runtime_dir, uid, gid)
        config = os.path.join(self.runtime_dir, "sway.config")
        lines = ["xwayland disable"]
        x = 0
        for n, (w, h) in enumerate(self.outputs, 1):
            lines.append(f"output HEADLESS-{n} resolution {w}x{h} position {x} 0 scale 1")
            x += w
        lines += self.sway_config
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(config, 0o644)
        sway_env = {"PATH": self.env["PATH"], "XDG_RUNTIME_DIR": self.runtime_dir,
                    "HOME": self.runtime_dir, "LC_ALL": "C.UTF-8",
                    "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": str(len(self.outputs))}
        log_path = os.path.join(self.runtime_dir, "sway.log")
        with open(log_path, "ab") as log:
            kw = {"user": uid, "group": gid, "extra_groups": []} if os.geteuid() == 0 else {}
            sway = self._spawn(["sway", "-c", config], env=sway_env, stderr=log, **kw)

        def sockets():
            ipc = glob.glob(os.path.join(self.runtime_dir, "sway-ipc.*.sock"))
            display = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            if sway.poll() is not None:
                raise RuntimeError("sway ended")
            return (ipc[0], os.path.basename(display[0])) if ipc and display else None
        try:
            ipc, display = self.wait_for(sockets, "sway")
        except (RuntimeError, TimeoutError):
            with open(log_path, "rb") as log:
                said = log.read()[-2000:].decode(errors="replace")
            raise RuntimeError(f"headless sway did not start: {said}")
        self.sway_socket = ipc
        self.env.update({"WAYLAND_DISPLAY": display, "SWAYSOCK": ipc, "GDK_BACKEND": "wayland"})
        self.wait_for(lambda: len(self.swaymsg("-t", "get_outputs")) == len(self.outputs),
                      "sway's outputs")
        # The session's keyboard, held until the session ends.
        self.keyboard = self._spawn([program("kestle-test-keyboard")], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE)
        if self.keyboard.stdout.readline().strip() != b"ready":
            raise RuntimeError("the session's virtual keyboard did not start")

    # ---- GNOME ---------------------------------------------------------------------------------

    def _join_gnome_session(self):
        missing = gnome_missing()
        if missing:
            raise unittest.SkipTest(f"no GNOME desktop here: {missing}")
        self.session = _shared_gnome_session(self.outputs, self.extension)
        for name in ("env", "runtime_dir", "keyboard", "uid", "shell_env"):
            setattr(self, name, getattr(self.session, name))

    def _bus_config(self, kind):
        """A bus configuration for the GNOME or KDE session: any of the session's users may connect;
        the session bus starts only the services listed in a directory of its own."""
        services = ""
        if kind == "session":
            directory = os.path.join(self.runtime_dir, "services")
            os.makedirs(directory, exist_ok=True)
            os.chmod(directory, 0o755)
            for name in ("org.a11y.Bus", "org.gtk.vfs.Daemon", "org.gnome.Nautilus",
                         "org.freedesktop.FileManager1", "ca.desrt.dconf"):
                source = f"/usr/share/dbus-1/services/{name}.service"
                if os.path.exists(source):
                    shutil.copy(source, directory)
            services = f"<servicedir>{directory}</servicedir>"
        path = os.path.join(self.runtime_dir, f"{kind}-bus.conf")
        with open(path, "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:dir={self.runtime_dir}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
""")
        os.chmod(path, 0o644)
        return path

    def _start_gnome(self):
        uid, gid = _wayland_user()
        self.uid = uid
        os.chown(self.runtime_dir, uid, gid)
        home = os.path.join(self.runtime_dir, "shell-home")
        extensions = os.path.join(home, ".local", "share", "gnome-shell", "extensions")
        os.makedirs(extensions)
        shutil.copytree(extension_dir(), os.path.join(extensions, EXTENSION_UUID))
        shutil.copytree(os.path.join(HERE, "gnome_observer"),
                        os.path.join(extensions, OBSERVER_UUID))
        enabled = [OBSERVER_UUID] + ([EXTENSION_UUID] if self.extension else [])
        settings = os.path.join(home, ".config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write("[org/gnome/shell]\n"
                    f"enabled-extensions={enabled!r}\n"
                    "welcome-dialog-last-shown-version='9999'\n"
                    "[org/gnome/desktop/interface]\nenable-animations=false\n"
                    "[org/gnome/desktop/session]\nidle-delay=uint32 0\n"
                    "[org/gnome/desktop/screensaver]\nlock-enabled=false\n"
                    "[org/gnome/desktop/notifications]\nshow-banners=false\n")
        for root, dirs, files in os.walk(home):
            for name in [root] + [os.path.join(root, n) for n in files]:
                os.chown(name, uid, gid)
        shell_env = {"PATH": self.env["PATH"], "XDG_RUNTIME_DIR": self.runtime_dir, "HOME": home,
                     "LC_ALL": "C.UTF-8", "XDG_SESSION_TYPE": "wayland",
                     "XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile",
                     "NO_AT_BRIDGE": "1",
                     "DBUS_SESSION_BUS_ADDRESS": self.env["DBUS_SESSION_BUS_ADDRESS"]}
        kw = {"user": uid, "group": gid, "extra_groups": []} if os.geteuid() == 0 else {}
        system_bus = self._spawn(["dbus-daemon", "--config-file", self._bus_config("system"),
                                  "--nofork", "--nopidfile", "--print-address=1"],
                                 env=shell_env, stdout=subprocess.PIPE, **kw)
        shell_env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.stdout.readline().decode().strip()
        self.shell_env = shell_env
        log_path = os.path.join(self.runtime_dir, "shell.log")
        with open(log_path, "ab") as log:
            self._spawn(["pipewire"], env=shell_env, stderr=log, **kw)
            self._spawn(["wireplumber"], env=shell_env, stderr=log, **kw)
            monitors = [f"{w}x{h}" for w, h in self.outputs]
            shell = self._spawn(["gnome-shell", "--wayland", "--headless", "--no-x11"] +
                                [a for m in monitors for a in ("--virtual-monitor", m)],
                                env=shell_env, stderr=log, stdout=log, **kw)
            self.shell = shell

        def started():
            if shell.poll() is not None:
                raise RuntimeError("gnome-shell ended")
            sockets = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            if not sockets:
                return None
            self.env["WAYLAND_DISPLAY"] = os.path.basename(sockets[0])
            return self.shell_eval("!Main.layoutManager._startingUp && !Main.overview.visible")
        try:
            self.wait_for(started, "GNOME Shell", timeout=120, interval=0.1)
        except (RuntimeError, TimeoutError):
            with open(log_path, "rb") as log:
                said = log.read()[-3000:].decode(errors="replace")
            raise RuntimeError(f"headless GNOME Shell did not start: {said}")
        self.env["GDK_BACKEND"] = "wayland"
        self.env["XDG_CURRENT_DESKTOP"] = "GNOME"
        if self.extension:
            self.wait_for(lambda: self.shell_eval(
                f"Main.extensionManager.lookup({EXTENSION_UUID!r})?.state === 1"),
                "the shell extension", timeout=30)
        # The session's keyboard, held until the session ends.
        self.keyboard = self._spawn([SYSTEM_PYTHON, os.path.join(HERE, "gnome_keyboard.py")],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.keyboard.stdout.readline().strip() != b"ready":
            raise RuntimeError("the session's keyboard did not start")

    def shell_eval(self, code):
        """What the shell itself answers to the JavaScript `code` (through the tests' observer
        extension), as a Python value; raises when the code failed."""
        r = subprocess.run(["busctl", "--address", self.env["DBUS_SESSION_BUS_ADDRESS"],
                            "--json=short", "call", "org.gnome.Shell", "/dev/kestle/TestObserver",
                            "dev.kestle.TestObserver1", "Eval", "s", code],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if r.returncode != 0:
            raise RuntimeError(f"the shell did not answer: {r.stderr.decode().strip()}")
        answer = json.loads(json.loads(r.stdout)["data"][0])
        if "error" in answer:
            raise RuntimeError(f"the shell refused {code!r}: {answer['error']}")
        return answer["value"]

    def shell_windows(self):
        """The shell's windows, front to back, as mutter describes them (observer's windows())."""
        return self.shell_eval("windows()")

    @staticmethod
    def _number(window_id):
        """The window number the programs give a window of mutter's id."""
        return window_id % 4294967296 or 4294967295

    @staticmethod
    def _matches(name):
        """JavaScript: a function telling whether window `name` has a given number."""
        return f"(n => ({name}.get_id() % 4294967296 || 4294967295) === n)"

    def _shell_do(self, number, action):
        """Runs `action` (JavaScript on the window `w`) in the shell for the window numbered so."""
        self.shell_eval(f"(() => {{ const w = global.get_window_actors().map(a => a.meta_window)"
                        f".find(w => w && {self._matches('w')}({number})); {action}; }})()")

    def move_window(self, number, x, y):
        """Moves a window's frame to (x, y) in global coordinates (GNOME: mutter's own move)."""
        self._shell_do(number, f"w.move_frame(true, {x}, {y})")
        self.wait_for(lambda: tuple(self._shell_window(number)["frame"][:2]) == (x, y),
                      "the window moved")

    def _shell_window(self, number):
        found = [w for w in self.shell_windows() if self._number(w["id"]) == number]
        return found[0] if found else None

    # ---- KDE -----------------------------------------------------------------------------------

    def _join_kde_session(self):
        missing = kde_missing()
        if missing:
            raise unittest.SkipTest(f"no KDE desktop here: {missing}")
        self.session = _shared_kde_session(self.outputs, self.keyboard_layouts)
        for name in ("env", "runtime_dir", "uid", "gid", "observer", "programs", "keyboard"):
            setattr(self, name, getattr(self.session, name))

    def _user_kw(self):
        """Popen arguments that run a process as the KDE session's user (nothing elsewhere, or
        when the harness is that user already)."""
        if self.desktop != "kde" or self.uid is None or os.geteuid() != 0:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def _as_session(self, argv):
        """`argv` as the KDE session runs it: built programs and the tests' own scripts from
        where the session's user reaches them. Elsewhere unchanged."""
        if not self.programs:
            return list(argv)
        places = ((BUILD_DIR, self.programs), (HERE, os.path.join(self.programs, "observers")))
        out = []
        for arg in argv:
            for source, copy in places:
                if arg.startswith(source + os.sep):
                    arg = os.path.join(copy, os.path.relpath(arg, source))
                    break
            out.append(arg)
        return out

    def _reachable_programs(self, uid):
        """Where the session's user runs the built programs from: the build itself when that user
        can reach it, else a copy of its programs and modules (hard links where the file system
        allows) in the session's runtime directory, in the same layout."""
        probe = [os.path.join(BIN_DIR, "kestle-mac"),
                 os.path.join(BUNDLE_DIR, "Contents", "MacOS", "velloc-helper"),
                 os.path.join(HERE, "atspi_observer.py")]
        kw = {"user": uid, "extra_groups": []} if os.geteuid() == 0 else {}
        if all(subprocess.run(["test", "-r", p], **kw).returncode == 0 for p in probe):
            return None
        root = os.path.join(self.runtime_dir, "build")
        # The tests' own scripts (observers the session's user runs) go with them.
        shutil.copytree(HERE, os.path.join(root, "observers"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        wanted = [("bin", lambda name: not name.endswith("_tests")), ("VellocHost.app", None)]
        for top, keep in wanted:
            for dirpath, dirnames, filenames in os.walk(os.path.join(BUILD_DIR, top)):
                target = os.path.join(root, os.path.relpath(dirpath, BUILD_DIR))
                os.makedirs(target, exist_ok=True)
                for name in filenames:
                    if keep and not keep(name):
                        continue
                    source = os.path.join(dirpath, name)
                    try:
                        os.link(source, os.path.join(target, name))
                    except OSError:
                        shutil.copy2(source, os.path.join(target, name))
        for dirpath, dirnames, filenames in os.walk(root):
            os.chmod(dirpath, 0o755)
        return root

    def _start_kde(self):
        if len(set(self.outputs)) > 1:
            raise unittest.SkipTest("KWin's virtual outputs all have one size")
        uid = self.uid
        kw = self._user_kw()
        # Debian's kwin_wayland carries a file capability a container may not grant: a copy
        # without it runs everywhere.
        kwin = os.path.join(self.runtime_dir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        self.env.update({"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                         "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                         "GDK_BACKEND": "wayland", "QT_QPA_PLATFORM": "wayland"})
        # The programs are authorised before KWin reads its service cache, and the session's own
        # keyboard and mouse with them.
        self.programs = self._reachable_programs(uid)
        keyboard = self._as_session([program("kestle-kde-test-keyboard")])[0]
        applications = os.path.join(self.env["HOME"], ".local", "share", "applications")
        subprocess.run(["mkdir", "-p", applications], check=True, **kw)
        entry = os.path.join(applications, "kestle-test-keyboard.desktop")
        subprocess.run(["sh", "-c", 'printf "%s\\n" "$@" > "$0"', entry, "[Desktop Entry]",
                        "Type=Application", "Name=kestle test keyboard", f"Exec={keyboard}",
                        "NoDisplay=true",
                        "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate"],
                       check=True, **kw)
        authorize = subprocess.run(
            ["bash", os.path.join(SOURCE_DIR, "scripts", "kde_authorize.sh"),
             self.programs or BUILD_DIR], env=self.env, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, **kw)
        if authorize.returncode != 0:
            raise RuntimeError(f"authorising the programs failed: {authorize.stdout.decode()}")
        if self.keyboard_layouts:
            config = os.path.join(self.env["HOME"], ".config")
            subprocess.run(["mkdir", "-p", config], check=True, **kw)
            subprocess.run(["sh", "-c", 'printf "%s\\n" "$@" > "$0"',
                            os.path.join(config, "kxkbrc"), "[Layout]",
                            f"LayoutList={self.keyboard_layouts}", "Use=true"], check=True, **kw)
        width, height = self.outputs[0]
        log_path = os.path.join(self.runtime_dir, "kwin.log")
        with open(log_path, "ab") as log:
            kwin_proc = self._spawn([kwin, "--virtual", "--no-lockscreen", "--width", str(width),
                                     "--height", str(height), "--output-count",
                                     str(len(self.outputs))], stdout=log, stderr=log, **kw)

        def started():
            if kwin_proc.poll() is not None:
                raise RuntimeError("kwin_wayland ended")
            sockets = [p for p in glob.glob(os.path.join(self.runtime_dir, "wayland-*"))
                       if not p.endswith(".lock")]
            if not sockets:
                return None
            r = self._quiet(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                             "/org/kde/KWin/ScreenShot2", "org.freedesktop.DBus.Peer.Ping"])
            return os.path.basename(sockets[0]) if r.returncode == 0 else None
        try:
            self.env["WAYLAND_DISPLAY"] = self.wait_for(started, "KWin", timeout=60)
        except (RuntimeError, TimeoutError):
            with open(log_path, "rb") as log:
                said = log.read()[-3000:].decode(errors="replace")
            raise RuntimeError(f"headless KWin did not start: {said}")
        # The session's keyboard and mouse, held until the session ends.
        self.keyboard = self._spawn([keyboard], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    **kw)
        if self.keyboard.stdout.readline().strip() != b"ready":
            raise RuntimeError("the session's keyboard did not start")
        scripts = os.path.join(self.runtime_dir, "observer")
        os.makedirs(scripts)
        os.chmod(scripts, 0o755)
        self.observer = self._spawn([SYSTEM_PYTHON, os.path.join(HERE, "kwin_observer.py"),
                                     scripts], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if self.observer.stdout.readline().strip() != b"ready":
            raise RuntimeError("the KWin observer did not start")

    def kwin_eval(self, code):
        """What KWin itself answers to the JavaScript expression `code` (kwin_observer.py), as a
        Python value; raises when KWin refused it."""
        self.observer.stdin.write(code.replace("\n", " ").encode() + b"\n")
        self.observer.stdin.flush()
        answer = json.loads(self.observer.stdout.readline())
        if "error" in answer:
            raise RuntimeError(f"KWin refused {code!r}: {answer['error']}")
        return answer.get("value")

    def kwin_windows(self):
        """KWin's windows front to back, as kwin_observer.py's windows() describes them."""
        return self.kwin_eval("windows()")

    def _kwin_window(self, number):
        found = [w for w in self.kwin_windows() if w["number"] == number]
        return found[0] if found else None

    def _kwin_do(self, number, action):
        """Runs `action` (JavaScript on the window `w`) in KWin for the window numbered so."""
        self.kwin_eval(f"(() => {{ const w = byNumber({number}); if (w) {{ {action}; }} "
                       f"return !!w; }})()")

    def _start_window_manager(self):
        # openbox now and then ends at start-up without taking the screen: it is started again.
        # Whatever it said goes into the error if it never comes up.
        log_path = os.path.join(self.runtime_dir, "openbox.log")
        for attempt in range(3):
            with open(log_path, "ab") as log:
                wm = self._spawn(["openbox", "--sm-disable"], stderr=log)
            try:
                self.wait_for(lambda: self._has_window_manager() or wm.poll() is not None,
                              "openbox")
            except TimeoutError:
                break
            if self._has_window_manager():
                self.wm = wm
                return
        with open(log_path, "rb") as log:
            said = log.read()[-2000:].decode(errors="replace")
        raise TimeoutError(f"openbox did not take the screen (exit status {wm.poll()}): {said}")

    @contextlib.contextmanager
    def without_window_manager(self):
        """Stops the window manager for a while and starts it again after (openbox, for one,
        rebinds all its keys on every keymap change). A client stays connected meanwhile: a
        server that loses its last client resets."""
        if not self.wm:
            yield
            return
        keeper = self.start(["xprop", "-root", "-spy", "_NET_ACTIVE_WINDOW"])
        self.stop(self.wm)
        self.wm = None
        try:
            yield
        finally:
            self._start_window_manager()
            self.stop(keeper)

    def close(self):
        if self.session is not None:
            # A scope of a shared session: only what this test started ends (on KDE with what it
            # left behind, applications its programs launched), never the session's own.
            for p in reversed(self.procs):
                self._end(p)
            self.procs = []
            if self.desktop == "kde":
                own = {p.pid for p in self.session.procs}
                for _ in range(50):
                    left = [pid for pid in _children_of(os.getpid())
                            if pid not in own and self._started_here(pid)]
                    if not left:
                        break
                    for pid in left:
                        try:
                            os.kill(pid, signal.SIGTERM if _ < 20 else signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    time.sleep(0.05)
                    self._reap()
            self._reap()
            # The next test starts with the locks off, as the session did.
            session = self.session
            server_up = any(os.path.basename(p.args[0]) in ("gnome-shell", "kwin_wayland") and
                            p.poll() is None for p in session.procs)
            if session.keyboard and session.keyboard.poll() is None and server_up:
                session.session_keyboard("locks 0")
            return
        if self.observer and self.observer.stdin:
            self.observer.stdin.close()  # the observer ends at end of input
        if self.keyboard and self.keyboard.stdin:
            self.keyboard.stdin.close()  # the keyboard ends at end of input
        for p in reversed(self.procs):
            self._end(p)
        self.procs = []
        # Whatever the session's daemons left behind came back to us: end it too, but only what
        # was started for this session (another session open in this process keeps its own).
        me = os.getpid()
        for _ in range(50):
            left = [pid for pid in _children_of(me) if self._started_here(pid)]
            if not left:
                self._reap()
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGTERM if _ < 20 else signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
            self._reap()
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, ignore_errors=True)
            self.runtime_dir = None

    def _end(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        for stream in (p.stdin, p.stdout, p.stderr):
            if stream:
                stream.close()

    def _started_here(self, pid):
        """Whether a process was started for this session: it carries the session's own runtime
        directory in its environment, as everything started for it does (sway included)."""
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            return False
        return f"XDG_RUNTIME_DIR={self.runtime_dir}".encode() in environment

    @staticmethod
    def _reap():
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    # ---- helpers ---------------------------------------------------------------------------

    @staticmethod
    def _bus_launcher():
        for p in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
            if os.path.exists(p):
                return p
        raise FileNotFoundError("at-spi-bus-launcher")

    def _spawn(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        kw.setdefault("env", self.env)
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def _quiet(self, argv):
        return subprocess.run(argv, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=10)

    def _has_window_manager(self):
        r = self._quiet(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        return r.returncode == 0 and b"window id" in r.stdout

    def _a11y_bus_up(self):
        r = self._quiet(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                         "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
        return r.returncode == 0

    @staticmethod
    def wait_for(check, what, timeout=60.0, interval=0.05):
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            try:
                result = check()
            except Exception as e:  # the thing waited for is not there yet
                result, last = None, e
            if result:
                return result
            time.sleep(interval)
        # The last failure of the check says why, when the check failed rather than said no.
        raise TimeoutError(f"timed out waiting for {what}"
                           + (f" (last: {type(last).__name__}: {last})" if last else ""))

    # ---- what tests use --------------------------------------------------------------------

    def start(self, argv, capture=False, env=None):
        """Starts an application in the session (with `env` added to the session's
        environment); it is ended with the session."""
        kw = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE} if capture else {}
        if env:
            kw["env"] = {**self.env, **env}
        kw.update(self._user_kw())
        return self._spawn(self._as_session(argv), **kw)

    def display_server(self):
        """The process of the session's display server: Xvfb, sway, GNOME Shell or KWin."""
        procs = self.session.procs if self.session is not None else self.procs
        names = ("Xvfb", "sway", "gnome-shell", "kwin_wayland")
        return next(p for p in procs if os.path.basename(p.args[0]) in names)

    def share(self, path):
        """Lets the session's programs write to `path`, which the harness made: on KDE they run
        as the session's user."""
        if self._user_kw():
            os.chown(path, self.uid, self.gid)

    def popen(self, argv, **kw):
        """Starts a program in the session as subprocess.Popen would (as the session runs it: on
        KDE as its user); the caller ends it."""
        kw.setdefault("env", self.env)
        kw.update(self._user_kw())
        return subprocess.Popen(self._as_session(argv), **kw)

    def stop(self, p):
        self._end(p)
        if p in self.procs:
            self.procs.remove(p)

    def run(self, argv, input=None, timeout=60, env=None):
        """Runs a command in the session and returns the completed process (bytes)."""
        e = dict(self.env)
        if env:
            e.update(env)
        return subprocess.run(self._as_session(argv), env=e, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              **self._user_kw())

    def host(self, token="test-token"):
        """Starts VellocHost from the bundle on a free loopback port, with a token file in the
        session's home made as the README makes it (a directory and a file only the user may
        open); returns (process, port, token) once /health answers. `self.token_header` is then a
        private file with the token's header line, for `curl -H @FILE`: the token never stands on a
        command line, where every user could read it."""
        token_dir = os.path.join(self.env["HOME"], ".velloc")
        os.makedirs(token_dir, exist_ok=True)
        os.chmod(token_dir, 0o700)
        _write_private(os.path.join(token_dir, "host-token"), token + "\n")
        self.token_header = os.path.join(self.runtime_dir, "token-header")
        _write_private(self.token_header, f"x-velloc-token: {token}\n")
        if self._user_kw():
            # On KDE the session's user runs the host, and curl with the token's header.
            for path in (token_dir, os.path.join(token_dir, "host-token"), self.token_header):
                os.chown(path, self.uid, self.gid)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        p = self.start([program("VellocHost")], env={"VELLOC_HOST_PORT": str(port)})

        def healthy():
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=2) as r:
                return r.status == 200
        self.wait_for(healthy, "the host")
        return p, port, token

    def kestle(self, *args, timeout=60):
        """Runs kestle-mac; returns (exit status, parsed output, raw output)."""
        r = self.run([program("kestle-mac"), *args], timeout=timeout)
        try:
            parsed = json.loads(r.stdout.decode())
        except ValueError:
            parsed = None
        return r.returncode, parsed, r.stdout

    # ---- observers: the display server's own view, through its own tools --------------------

    def swaymsg(self, *args):
        """sway's answer to swaymsg with `args`, parsed."""
        r = self.run(["swaymsg", "-s", self.sway_socket, "-r", *args], timeout=20)
        return json.loads(r.stdout) if r.stdout.strip() else None

    def sway_windows(self):
        """sway's windows (tree nodes with a process), depth first."""
        def walk(node):
            if "pid" in node:
                yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from walk(child)
        return list(walk(self.swaymsg("-t", "get_tree")))

    def window_of(self, pid, timeout=20.0):
        """Waits until `pid` maps a window and returns its number: the X id (xdotool) or sway's
        container id (swaymsg)."""
        def find():
            if self.desktop == "gnome":
                # Shown: not minimised, and given a size (mutter maps a window before its
                # client has drawn it at any size).
                numbers = [self._number(w["id"]) for w in self.shell_windows()
                           if w["pid"] == pid and not w["minimized"] and w["frame"][2] > 0 and
                           w["frame"][3] > 0]
                return numbers[0] if numbers else None
            if self.desktop == "kde":
                numbers = [w["number"] for w in self.kwin_windows()
                           if w["pid"] == pid and w["onScreen"]]
                return numbers[0] if numbers else None
            if self.desktop == "wayland":
                ids = [w["id"] for w in self.sway_windows() if w["pid"] == pid and w["visible"]]
                return ids[0] if ids else None
            r = self._quiet(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
            ids = r.stdout.split()
            return int(ids[0]) if ids else None
        return self.wait_for(find, f"a window of process {pid}", timeout)

    def focused_window(self):
        """The number of the window with the keyboard focus, or None."""
        if self.desktop == "gnome":
            focused = [self._number(w["id"]) for w in self.shell_windows() if w["focused"]]
            return focused[0] if focused else None
        if self.desktop == "kde":
            active = [w["number"] for w in self.kwin_windows() if w["active"]]
            return active[0] if active else None
        if self.desktop == "wayland":
            focused = [w["id"] for w in self.sway_windows() if w["focused"]]
            return focused[0] if focused else None
        r = self.run(["xdotool", "getwindowfocus"])
        return int(r.stdout) if r.returncode == 0 else None

    def active_window(self):
        """The number of the active window, or None."""
        if self.desktop in ("wayland", "gnome", "kde"):
            return self.focused_window()
        r = self.run(["xdotool", "getactivewindow"])
        return int(r.stdout) if r.returncode == 0 else None

    def client_area(self, window):
        """The window's content (x, y, width, height) in global coordinates: xwininfo's absolute
        corner, sway's rect plus its window_rect, mutter's frame (the window as drawn, without the
        shadows a client draws around it), or where KWin's frame and the client's buffer meet (the
        window without KWin's title bar and without the shadows a client draws)."""
        if self.desktop == "gnome":
            return tuple(self._shell_window(window)["frame"])
        if self.desktop == "kde":
            w = self._kwin_window(window)
            (fx, fy, fw, fh), (bx, by, bw, bh) = w["frame"], w["buffer"]
            x, y = max(fx, bx), max(fy, by)
            return x, y, min(fx + fw, bx + bw) - x, min(fy + fh, by + bh) - y
        if self.desktop == "wayland":
            node = next(w for w in self.sway_windows() if w["id"] == window)
            rect, inner = node["rect"], node["window_rect"]
            return (rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"],
                    inner["height"])
        fields = {}
        for line in self.run(["xwininfo", "-id", str(window)]).stdout.decode().splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def surface_origin(self, window):
        """Where a toolkit's own window coordinates start on the screen: the client area's corner
        on X11 and sway, the whole surface's (shadows included) on GNOME and KDE."""
        if self.desktop == "gnome":
            return tuple(self._shell_window(window)["buffer"][:2])
        if self.desktop == "kde":
            return tuple(self._kwin_window(window)["buffer"][:2])
        return tuple(self.client_area(window)[:2])

    def extents_origin(self, window):
        """Where a Wayland toolkit's own extents of the window start on the screen: sway's content
        rectangle (GTK puts the tiled window at 0,0), or the window's whole surface on GNOME and
        KDE (mutter's buffer rectangle, KWin's buffer: the shadows GTK draws included); (0, 0) on
        X11, where toolkits report screen coordinates."""
        if self.desktop in ("gnome", "kde"):
            return self.surface_origin(window)
        if self.desktop == "wayland":
            return tuple(self.client_area(window)[:2])
        return 0, 0

    def activate(self, window, attempts=4):
        """Gives the window the focus, as the user would: xdotool, a sway command, the shell's own
        activation or KWin's. A busy session can drop an activation (the shell's rules against
        stolen focus weigh its timestamp), so it is asked again before giving up."""
        for attempt in range(attempts):
            self._ask_activation(window)
            try:
                self.wait_for(lambda: self.focused_window() == window,
                              "the window to take the focus", timeout=15)
                return
            except TimeoutError:
                if attempt == attempts - 1:
                    shown = ""
                    if self.desktop == "gnome":
                        shown = "; the shell's windows: " + ", ".join(
                            f"{self._number(w['id'])} (pid {w['pid']}, {w.get('title')!r})"
                            for w in self.shell_windows())
                    raise TimeoutError(f"window {window} did not take the focus; "
                                       f"{self.focused_window()} has it{shown}") from None

    def close_other_windows_of_owner(self, window):
        """Closes the other windows of the process that shows `window` (on GNOME: mutter's own
        close, as the window's close button does); elsewhere nothing. Only windows a user could
        close are: normal windows and dialogs (mutter's types 0, 3 and 4), never the popups and
        menus of the window itself, which the shell does not take being closed so."""
        if self.desktop != "gnome":
            return
        shown = self.shell_windows()
        owner = next((w["pid"] for w in shown if self._number(w["id"]) == window), None)
        for w in shown:
            number = self._number(w["id"])
            if (owner is not None and w["pid"] == owner and number != window
                    and w.get("type") in (0, 3, 4)):
                self._shell_do(number, "if (w.can_close()) w.delete(global.get_current_time())")

    def _ask_activation(self, window):
        if self.desktop == "gnome":
            self._shell_do(window, "Main.activateWindow(w)")
        elif self.desktop == "kde":
            self._kwin_do(window, "workspace.activeClient = w")
        elif self.desktop == "wayland":
            self.swaymsg(f"[con_id={window}] focus")
        else:
            self.run(["xdotool", "windowactivate", "--sync", str(window)])

    def minimize(self, window):
        """Hides the window: iconified on X11, GNOME and KDE, moved to sway's scratchpad on
        Wayland."""
        if self.desktop == "gnome":
            self._shell_do(window, "w.minimize()")
        elif self.desktop == "kde":
            self._kwin_do(window, "w.minimized = true")
        elif self.desktop == "wayland":
            self.swaymsg(f"[con_id={window}] move scratchpad")
        else:
            self.run(["xdotool", "windowminimize", str(window)])

    def visible(self, window):
        """Whether the window is shown: viewable (xwininfo), or on a visible workspace and out of
        the scratchpad (sway), shown on the active workspace and not minimised (mutter), not
        minimised and on the current virtual desktop (KWin)."""
        if self.desktop == "gnome":
            return bool(self.shell_eval(
                f"(() => {{ const w = global.get_window_actors().map(a => a.meta_window).find("
                f"w => w && {self._matches('w')}({window})); return !!w && "
                f"w.showing_on_its_workspace() && w.located_on_workspace("
                f"global.workspace_manager.get_active_workspace()); }})()"))
        if self.desktop == "kde":
            w = self._kwin_window(window)
            return bool(w) and w["onScreen"]
        if self.desktop == "wayland":
            node = [w for w in self.sway_windows() if w["id"] == window]
            return bool(node) and node[0]["visible"]
        return "IsViewable" in self.run(["xwininfo", "-id", str(window)]).stdout.decode()

    def window_exists(self, window):
        if self.desktop == "gnome":
            return self._shell_window(window) is not None
        if self.desktop == "kde":
            return self._kwin_window(window) is not None
        if self.desktop == "wayland":
            return any(w["id"] == window for w in self.sway_windows())
        return self.run(["xwininfo", "-id", str(window)]).returncode == 0

    def fullscreen(self, window, on):
        """Puts the window into full screen or takes it out: wmctrl, a sway command, mutter's own
        or KWin's."""
        if self.desktop == "gnome":
            self._shell_do(window, "w.make_fullscreen()" if on else "w.unmake_fullscreen()")
        elif self.desktop == "kde":
            self._kwin_do(window, f"w.fullScreen = {'true' if on else 'false'}")
        elif self.desktop == "wayland":
            self.swaymsg(f"[con_id={window}] fullscreen {'enable' if on else 'disable'}")
        else:
            self.run(["wmctrl", "-i", "-r", str(window), "-b",
                      ("add" if on else "remove") + ",fullscreen"])

    def is_fullscreen(self, window):
        if self.desktop == "gnome":
            found = self._shell_window(window)
            return bool(found) and found["fullscreen"]
        if self.desktop == "kde":
            w = self._kwin_window(window)
            return bool(w) and w["fullScreen"]
        if self.desktop == "wayland":
            node = [w for w in self.sway_windows() if w["id"] == window]
            return bool(node) and node[0]["fullscreen_mode"] != 0
        return "_NET_WM_STATE_FULLSCREEN" in self.run(
            ["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout.decode()

    def stop_display_server(self):
        """Ends the display server (Xvfb, sway, GNOME Shell, KWin) as if the session were closed; a
        shared GNOME or KDE session ends for good, and the next test that asks for one gets a new
        one."""
        if self.desktop == "gnome":
            session = self.session
            session.stop(session.shell)
            for key, value in list(_GNOME_SESSIONS.items()):
                if value is session:
                    del _GNOME_SESSIONS[key]
                    atexit.register(session.close)
            return
        self.stop(self.display_server())

    def session_keyboard(self, *commands):
        """Works the Wayland session's own keyboard as the user would, one command each
        ("locks MASK", "tap EVDEV_CODE"; see tests/support/test_keyboard.cpp)."""
        for command in commands:
            self.keyboard.stdin.write(command.encode() + b"\n")
            self.keyboard.stdin.flush()
            if self.keyboard.stdout.readline().strip() != b"ok":
                raise RuntimeError(f"the session's keyboard did not take {command!r}")

    def mouse(self, *commands):
        """Works the user's mouse: "move X Y", "down N", "up N" (1 left, 2 middle, 3 right), with
        xdotool on X11 and the session's own devices on GNOME."""
        for command in commands:
            word, *args = command.split()
            if self.desktop == "gnome":
                self.session_keyboard(f"move {args[0]} {args[1]}" if word == "move"
                                      else f"button {args[0]} {word}")
            else:
                self.run(["xdotool", {"move": "mousemove", "down": "mousedown",
                                      "up": "mouseup"}[word], *args])

    def pointer(self):
        """The pointer's position as the display server reports it; None where it reports none
        (sway tells clients nothing of the pointer)."""
        if self.desktop == "gnome":
            x, y, _ = self.shell_eval("global.get_pointer()")
            return x, y
        if self.desktop == "kde":
            x, y = self.kwin_eval("[workspace.cursorPos.x, workspace.cursorPos.y]")
            return x, y
        if self.desktop == "wayland":
            return None
        r = self.run(["xdotool", "getmouselocation", "--shell"])
        values = dict(line.split("=", 1) for line in r.stdout.decode().split())
        return int(values["X"]), int(values["Y"])

    def app_name(self, program):
        """How the desktop names a program's windows: the X11 class ("Zenity"), the Wayland app
        id ("zenity"), or the shell's name of the application (the app id where no desktop entry
        names it)."""
        if self.desktop in ("wayland", "gnome", "kde"):
            return program
        return program[:1].upper() + program[1:]


# One shared session of either kind at a time: starting one ends the other kind's.
_GNOME_SESSIONS = {}
_KDE_SESSIONS = {}


def _end_sessions(sessions):
    for session in sessions.values():
        session.close()
    sessions.clear()


def _shared_gnome_session(outputs, extension):
    """The GNOME session of this process with those screens and that extension setting, started
    on first use; a different one ends the previous (one shell at a time)."""
    key = (tuple(outputs), extension)
    session = _GNOME_SESSIONS.get(key)
    if session is None:
        _end_sessions(_GNOME_SESSIONS)
        _end_sessions(_KDE_SESSIONS)
        width, height = outputs[0]
        session = VirtualDesktop(width, height, desktop="gnome", outputs=outputs,
                                 extension=extension)
        try:
            session._start()
        except BaseException:
            session.close()
            raise
        _GNOME_SESSIONS[key] = session
    return session


def _shared_kde_session(outputs, keyboard_layouts):
    """The KDE session of this process with those screens and keyboard layouts, started on first
    use; a different one ends the previous (one KWin at a time)."""
    key = (tuple(outputs), keyboard_layouts)
    session = _KDE_SESSIONS.get(key)
    if session is not None and session.procs and any(p.poll() is not None for p in session.procs
                                                     if p.args[0].endswith("kwin_wayland")):
        session.close()  # a test ended its KWin: the next one gets a fresh session
        del _KDE_SESSIONS[key]
        session = None
    if session is None:
        _end_sessions(_KDE_SESSIONS)
        _end_sessions(_GNOME_SESSIONS)
        width, height = outputs[0]
        session = VirtualDesktop(width, height, desktop="kde", outputs=outputs,
                                 keyboard_layouts=keyboard_layouts)
        try:
            session._start()
        except BaseException:
            session.close()
            raise
        _KDE_SESSIONS[key] = session
    return session


@atexit.register
def _end_shared_sessions():
    _end_sessions(_GNOME_SESSIONS)
    _end_sessions(_KDE_SESSIONS)


def on_each_desktop(cls):
    """One test case class per desktop from a mixin of tests that use `self.desktop`: returns
    (on X11, on Wayland, on GNOME, on KDE). The Wayland, GNOME and KDE ones skip, saying why, where
    that desktop cannot run."""
    made = []
    names = {"x11": "X11", "wayland": "Wayland", "gnome": "Gnome", "kde": "Kde"}
    for desktop in DESKTOPS:
        attrs = {"desktop": desktop, "__module__": cls.__module__,
                 "__qualname__": f"{cls.__name__}On{names[desktop]}"}
        case = type(attrs["__qualname__"], (cls, unittest.TestCase), attrs)
        missing = desktop_missing(desktop)
        if missing:
            case = unittest.skip(f"no {names[desktop]} desktop here: {missing}")(case)
        made.append(case)
    return tuple(made)


def on_wayland(cls):
    """The test case class of `on_each_desktop` for the Wayland desktop alone, for tests of what
    only it has."""
    return on_each_desktop(cls)[1]


def on_gnome(cls):
    """The test case class of `on_each_desktop` for the GNOME desktop alone."""
    return on_each_desktop(cls)[2]


def on_kde(cls):
    """The test case class of `on_each_desktop` for the KDE desktop alone, for tests of what only
    it has."""
    return on_each_desktop(cls)[3]
