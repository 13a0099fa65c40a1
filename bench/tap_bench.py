"""The click stream's cost: how soon a click becomes its line, and what the tap costs while it
waits.

- Latency: the benchmark itself presses the left button through XTest on its own connection
  (no process start in the way), takes the time, and waits for the "left" line on the tap's
  standard output; the release follows and its line is read before the next press. p50 and p99
  over 500 clicks (200 with --quick).
- Idle cost: CPU time (user + system, from /proc, 10 ms ticks) and wake-ups (context switches)
  of the tap over 10 s switched off and 10 s switched on with no clicks, interleaved.
- None lost: 10,000 clicks in a row (1,000 with --quick), each press and release made the moment
  the line before it came, while one busy process per processor keeps the machine at least as
  loaded as a full bench run does; a line that does not come within 10 s, or comes only with a
  later click, is lost.

No program on the machine reports raw clicks as lines, so the latency rows put beside ours the
floor that the machine sets at the same moments: one X round trip (XSync) from the benchmark's
connection, timed between clicks. On a loaded machine both tails grow alike. Run after building:
python3 bench/tap_bench.py [--quick]
"""

import ctypes
import json
import os
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import Row  # noqa: E402
from vdesk import program  # noqa: E402


class Tap:
    def __init__(self, desk):
        self.proc = subprocess.Popen([program("kestle-mac-tap")], env=desk.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.buffer = b""
        assert self.line()["t"] == "ready"

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def line(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            ready, _, _ = select.select([self.proc.stdout], [], [],
                                        max(0.0, deadline - time.monotonic()))
            chunk = os.read(self.proc.stdout.fileno(), 65536) if ready else b""
            if not chunk:
                raise TimeoutError("no line from kestle-mac-tap")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def usage(self):
        """(CPU seconds so far, context switches so far) of the tap process."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        switches = 0
        for task in os.listdir(f"/proc/{self.proc.pid}/task"):
            with open(f"/proc/{self.proc.pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        return cpu, switches

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class XTest:
    """A connection of the benchmark's own that presses buttons through XTest."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XSync(self.display, 0)

    def round_trip(self):
        self.x11.XSync(self.display, 0)

    def button(self, press):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if press else 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def percentile(samples, p):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def latency(desk, clicks):
    tap, xtest = Tap(desk), XTest(desk.env["DISPLAY"])
    try:
        tap.send("enable")
        assert tap.line() == {"t": "enabled"}
        # A spot of the bare desktop, where a click opens nothing.
        xtest.move(640, 400)
        samples, floor = [], []
        for n in range(clicks + 20):
            start = time.perf_counter()
            xtest.button(True)
            line = tap.line()
            took = (time.perf_counter() - start) * 1e3
            assert line["type"] == "left", line
            xtest.button(False)
            assert tap.line()["type"] == "left-up"
            start = time.perf_counter()
            xtest.round_trip()
            trip = (time.perf_counter() - start) * 1e3
            if n >= 20:  # the first clicks warm the caches of both ends
                samples.append(took)
                floor.append(trip)
        return samples, floor
    finally:
        xtest.close()
        tap.close()


def clicks_in_a_row(desk, clicks):
    """(lines lost, seconds taken) over `clicks` clicks made back to back on a busy machine."""
    tap, xtest = Tap(desk), XTest(desk.env["DISPLAY"])
    burners = [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                stdin=subprocess.DEVNULL) for _ in range(os.cpu_count() or 2)]
    try:
        tap.send("enable")
        assert tap.line() == {"t": "enabled"}
        xtest.move(640, 400)
        lost, start = 0, time.perf_counter()
        for _ in range(clicks):
            for press, name in ((True, "left"), (False, "left-up")):
                xtest.button(press)
                try:
                    # A line of an earlier click that comes only now was held back: lost.
                    while tap.line()["type"] != name:
                        lost += 1
                except TimeoutError:
                    lost += 1
        return lost, time.perf_counter() - start
    finally:
        for burner in burners:
            burner.kill()
            burner.wait()
        xtest.close()
        tap.close()


def idle_cost(desk, seconds, rounds):
    """Per round: CPU milliseconds and wake-ups over `seconds`, switched off then on."""
    tap = Tap(desk)
    off_cpu, on_cpu, off_wakes, on_wakes = [], [], [], []
    try:
        for _ in range(rounds):
            for enabled, cpu, wakes in ((False, off_cpu, off_wakes), (True, on_cpu, on_wakes)):
                tap.send("enable" if enabled else "disable")
                if enabled:
                    assert tap.line() == {"t": "enabled"}
                time.sleep(0.5)  # the command itself is not idling
                cpu0, switches0 = tap.usage()
                time.sleep(seconds)
                cpu1, switches1 = tap.usage()
                cpu.append((cpu1 - cpu0) * 1e3)
                wakes.append(switches1 - switches0)
    finally:
        tap.close()
    return off_cpu, on_cpu, off_wakes, on_wakes


def rows(desk, quick=False):
    clicks = 200 if quick else 500
    samples, floor = latency(desk, clicks)
    p99 = percentile(samples, 99)
    off_cpu, on_cpu, off_wakes, on_wakes = idle_cost(desk, 10, 1 if quick else 3)
    in_a_row = 1000 if quick else 10000
    lost, took = clicks_in_a_row(desk, in_a_row)
    peer = "X round trip (XSync)"
    return [
        Row(f"tap: XTest press to its line, p50 of {clicks}", "ms", [percentile(samples, 50)],
            peer=peer, theirs=[percentile(floor, 50)],
            note=f"all {clicks}: min {min(samples):.3f}, max {max(samples):.3f} ms; "
                 f"round trips: min {min(floor):.3f}, max {max(floor):.3f} ms"),
        Row(f"tap: XTest press to its line, p99 of {clicks}", "ms", [p99], peer=peer,
            theirs=[percentile(floor, 99)], goal="< 5 ms", holds=p99 < 5),
        Row("tap: CPU over 10 s switched off", "ms", off_cpu, goal="none measurable",
            holds=max(off_cpu) == 0, note=f"wake-ups per 10 s: {off_wakes}"),
        Row("tap: CPU over 10 s switched on, no clicks", "ms", on_cpu, goal="none measurable",
            holds=max(on_cpu) == 0, note=f"wake-ups per 10 s: {on_wakes}"),
        Row(f"tap: {in_a_row} clicks in a row, every processor kept busy, lines lost", "lines",
            [lost], goal="0", holds=lost == 0,
            note=f"{2 * in_a_row} lines in {took:.0f} s, one busy process per processor beside"),
    ]


if __name__ == "__main__":
    benchlib.main(rows)
