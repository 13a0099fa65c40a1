"""Full-screen capture to PNG, whole process, beside scrot, maim and ImageMagick's import.

Starts a 1920x1080 virtual desktop showing gtk3-widget-factory, then runs every tool in turn
(interleaved, so a busy machine weighs on all of them alike) and prints, per tool, the median and
best wall time of the whole process and the size of the file it wrote.

    python3 bench/screenshot_bench.py [rounds]        (build first: bash scripts/build.sh)

The peers come from Debian (apt-get install scrot maim imagemagick); any that is missing is left
out of the table.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from vdesk import VirtualDesktop, program  # noqa: E402


def tools(out):
    listed = [
        ("kestle-mac screenshot", [program("kestle-mac"), "screenshot", "-o", out("kestle")]),
        ("frame-grabber", [program("frame-grabber"), "--fullscreen", out("grabber")]),
        ("scrot", ["scrot", "-o", out("scrot")]),
        ("maim", ["maim", out("maim")]),
        ("import", ["import", "-window", "root", out("import")]),
    ]
    return [(name, argv) for name, argv in listed if shutil.which(argv[0]) or os.path.isabs(argv[0])]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    work = tempfile.mkdtemp(prefix="kestle-bench-")
    out = lambda name: os.path.join(work, name + ".png")  # noqa: E731
    try:
        with VirtualDesktop(1920, 1080) as desk:
            app = desk.start(["gtk3-widget-factory"])
            desk.window_of(app.pid)
            time.sleep(2)  # let it draw
            listed = tools(out)
            times = {name: [] for name, _ in listed}
            for _ in range(rounds):
                for name, argv in listed:
                    start = time.perf_counter()
                    r = desk.run(argv)
                    elapsed = time.perf_counter() - start
                    if r.returncode != 0:
                        raise RuntimeError(f"{name} failed: {r.stderr.decode().strip()}")
                    times[name].append(elapsed * 1000)
            sizes = {name: os.path.getsize(argv[-1]) for name, argv in listed}
        smallest = min(sizes.values())
        print(f"1920x1080, gtk3-widget-factory, {rounds} rounds, whole process")
        print(f"{'tool':24} {'median ms':>10} {'best ms':>9} {'bytes':>9} {'x smallest':>11}")
        for name, _ in sorted(listed, key=lambda t: statistics.median(times[t[0]])):
            print(f"{name:24} {statistics.median(times[name]):10.1f} {min(times[name]):9.1f} "
                  f"{sizes[name]:9d} {sizes[name] / smallest:11.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
