"""A private virtual desktop for end-to-end tests and the demo.

One session of its own: a fresh XDG_RUNTIME_DIR, a private session bus, Xvfb on a free display,
openbox, and the accessibility bus; real applications are started on demand. Leaving the session
ends exactly the processes it started, and everything they left behind: the harness makes itself
the subreaper of its descendants, so daemons that detach still come back to it and are ended.
"""

import contextlib
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request

PR_SET_CHILD_SUBREAPER = 36

BUILD_DIR = os.environ.get(
    "KESTLE_BUILD_DIR",
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build"))
BIN_DIR = os.path.join(BUILD_DIR, "bin")
BUNDLE_DIR = os.path.join(BUILD_DIR, "VellocHost.app")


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


class VirtualDesktop:
    def __init__(self, width=1280, height=800, window_manager=True, server_options=()):
        self.width = width
        self.height = height
        self.window_manager = window_manager
        self.server_options = list(server_options)  # further Xvfb options
        self.procs = []
        self.env = None
        self.runtime_dir = None
        self.wm = None

    # ---- life cycle ------------------------------------------------------------------------

    def __enter__(self):
        _become_subreaper()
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
                            "WAYLAND_DISPLAY", "KESTLE_SIM_DESKTOP", "KESTLE_SIM_EVENT_LOG")}
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["HOME"] = os.path.join(self.runtime_dir, "home")
        os.makedirs(env["HOME"])
        env["GSETTINGS_BACKEND"] = "memory"
        env["NO_AT_BRIDGE"] = "0"
        env["GTK_MODULES"] = ""
        env["LC_ALL"] = "C.UTF-8"
        self.env = env

        # The session bus.
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                           "--print-address=1"], stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = address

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

        # The accessibility bus; its registry starts on demand.
        self._spawn([self._bus_launcher(), "--launch-immediately"])
        self.wait_for(self._a11y_bus_up, "the accessibility bus")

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
        for p in reversed(self.procs):
            self._end(p)
        self.procs = []
        # Whatever the session's daemons left behind came back to us: end it too.
        me = os.getpid()
        for _ in range(50):
            left = _children_of(me)
            if not left:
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
        for stream in (p.stdout, p.stderr):
            if stream:
                stream.close()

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
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        kw.setdefault("env", self.env)
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True, **kw)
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
        while time.monotonic() < deadline:
            try:
                result = check()
            except Exception:  # the thing waited for is not there yet
                result = None
            if result:
                return result
            time.sleep(interval)
        raise TimeoutError(f"timed out waiting for {what}")

    # ---- what tests use --------------------------------------------------------------------

    def start(self, argv, capture=False, env=None):
        """Starts an application in the session (with `env` added to the session's
        environment); it is ended with the session."""
        kw = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE} if capture else {}
        if env:
            kw["env"] = {**self.env, **env}
        return self._spawn(argv, **kw)

    def stop(self, p):
        self._end(p)
        if p in self.procs:
            self.procs.remove(p)

    def run(self, argv, input=None, timeout=60, env=None):
        """Runs a command in the session and returns the completed process (bytes)."""
        e = dict(self.env)
        if env:
            e.update(env)
        return subprocess.run(argv, env=e, input=input, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)

    def host(self, token="test-token"):
        """Starts VellocHost from the bundle on a free loopback port, with a token file in the
        session's home; returns (process, port, token) once /health answers."""
        token_dir = os.path.join(self.env["HOME"], ".velloc")
        os.makedirs(token_dir, exist_ok=True)
        with open(os.path.join(token_dir, "host-token"), "w") as f:
            f.write(token + "\n")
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

    def window_of(self, pid, timeout=20.0):
        """Waits until `pid` maps a window and returns its X id (through xdotool, the observer)."""
        def find():
            r = self._quiet(["xdotool", "search", "--onlyvisible", "--pid", str(pid)])
            ids = r.stdout.split()
            return int(ids[0]) if ids else None
        return self.wait_for(find, f"a window of process {pid}", timeout)
