"""Full-screen capture to PNG, whole process, beside scrot, maim and ImageMagick's import; and the
helper's "captureScreen" beside the capture program it runs.

On a 1920x1080 screen showing gtk3-widget-factory, every tool runs in turn, round after round (so a
busy machine weighs on all of them alike): `kestle-mac screenshot` and `frame-grabber` beside each
peer (goal: at most a quarter of scrot's time), and the size of each file beside the smallest
peer's (goal: at most 1.1x). Then "captureScreen" through velloc-helper (a fresh helper per
request, Base64 included) beside frame-grabber run directly (goal: at most 1.3x).

    python3 bench/screenshot_bench.py [--quick]        (build first: bash scripts/build.sh)

The peers come from Debian (apt-get install scrot maim imagemagick); a missing one is left out
with a note.
"""

import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import Row  # noqa: E402
from vdesk import VirtualDesktop, program  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
PEERS = [("scrot", lambda out: ["scrot", "-o", out]),
         ("maim", lambda out: ["maim", out]),
         ("import", lambda out: ["import", "-window", "root", out])]
SPEED_GOAL = 0.25   # of scrot's time
SIZE_GOAL = 1.1     # of the smallest peer's file
HELPER_GOAL = 1.3   # of frame-grabber's time


def rows(desk, quick=False):
    runs = 5 if quick else 9
    if (desk.width, desk.height) != (WIDTH, HEIGHT):
        # Asked for on a desktop of another size: measure on one of the right size.
        with VirtualDesktop(WIDTH, HEIGHT) as own:
            return rows(own, quick)
    app = desk.start(["gtk3-widget-factory"])
    desk.window_of(app.pid)
    time.sleep(2)  # let it draw
    work = tempfile.mkdtemp(prefix="kestle-bench-")
    try:
        return capture_rows(desk, work, runs) + helper_rows(desk, work, runs)
    finally:
        desk.stop(app)
        shutil.rmtree(work, ignore_errors=True)


def capture_rows(desk, work, runs):
    out = lambda name: os.path.join(work, name + ".png")  # noqa: E731
    ours = [("kestle-mac screenshot", [program("kestle-mac"), "screenshot", "-o", out("kestle")]),
            ("frame-grabber", [program("frame-grabber"), "--fullscreen", out("grabber")])]
    peers = [(name, argv(out(name))) for name, argv in PEERS if shutil.which(name)]
    missing = [name for name, _ in PEERS if not shutil.which(name)]
    tools = ours + peers
    samples = benchlib.round_robin(
        [lambda argv=argv: benchlib.spawn_ms(argv, desk.env) for _, argv in tools], runs)
    times = {name: s for (name, _), s in zip(tools, samples)}
    sizes = {name: os.path.getsize(argv[-1]) for name, argv in tools}
    note = f"missing peers: {', '.join(missing)} (apt-get install scrot maim imagemagick)" \
        if missing else ""
    rows = []
    for name, _ in ours:
        for peer, _ in peers:
            row = Row(f"{name} {WIDTH}x{HEIGHT}, whole process", "ms", times[name], peer,
                      times[peer])
            if peer == "scrot":
                row.goal = f"<= {SPEED_GOAL}x scrot"
                row.holds = row.ratio() <= SPEED_GOAL
            rows.append(row)
        if not peers:
            rows.append(Row(f"{name} {WIDTH}x{HEIGHT}, whole process", "ms", times[name],
                            note=note))
    if peers:
        smallest = min(peers, key=lambda p: sizes[p[0]])[0]
        for name, _ in ours:
            row = Row(f"{name} {WIDTH}x{HEIGHT}, file size", "bytes", [sizes[name]], smallest,
                      [sizes[smallest]], goal=f"<= {SIZE_GOAL}x the smallest peer's")
            row.holds = row.ratio() <= SIZE_GOAL
            row.note = "; ".join(filter(None, [
                ", ".join(f"{p}: {sizes[p]}" for p, _ in peers), note]))
            rows.append(row)
    return rows


def helper_rows(desk, work, runs):
    helper = program("velloc-helper")
    line = b'{"id":1,"method":"captureScreen"}\n'
    grabber = [program("frame-grabber"), "--fullscreen", os.path.join(work, "alone.png")]
    last = {}  # each program's last output

    # Both through the same way of running a program, so its own cost weighs on both alike.
    def run(argv, stdin):
        start = time.perf_counter()
        r = desk.run(argv, input=stdin, env={"TMPDIR": work})
        elapsed = (time.perf_counter() - start) * 1e3
        if r.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {r.stderr.decode().strip()}")
        last[argv[0]] = r.stdout
        return elapsed

    ours, theirs = benchlib.interleave(lambda: run([helper], line), lambda: run(grabber, b""),
                                       runs)
    answer = last[helper]
    result = json.loads(answer.decode().splitlines()[0]).get("result", {})
    if result.get("width") != WIDTH or result.get("height") != HEIGHT:
        raise RuntimeError(f"captureScreen answered {answer[:200]!r}")
    row = Row("captureScreen through velloc-helper (Base64 included)", "ms", ours,
              "frame-grabber alone", theirs, goal=f"<= {HELPER_GOAL}x frame-grabber alone",
              note=f"answer {len(answer):,} bytes")
    row.holds = row.ratio() <= HELPER_GOAL
    return [row]


if __name__ == "__main__":
    benchlib.main(rows)
