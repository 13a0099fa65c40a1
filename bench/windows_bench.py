"""The window list with 50 open windows: `kestle-mac windows` beside `wmctrl -lG`, whole process,
interleaved. The windows are plain top-level X windows with titles, classes and a pid
(bench/many_windows.py), a light stand-in for 50 application windows.

Run after building: python3 bench/windows_bench.py [--quick]
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchlib  # noqa: E402
from benchlib import Row  # noqa: E402
from vdesk import program  # noqa: E402

COUNT = 50


def rows(desk, quick=False):
    runs = 10 if quick else 30
    holder = subprocess.Popen([sys.executable, os.path.join(HERE, "many_windows.py"), str(COUNT)],
                              env=desk.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    try:
        if holder.stdout.readline().strip() != b"ready":
            raise RuntimeError("many_windows.py did not open its windows")
        desk.wait_for(lambda: len(desk.kestle("windows")[1]["windows"]) >= COUNT, "the windows",
                      60)
        listed = len(desk.kestle("windows")[1]["windows"])
        ours = [program("kestle-mac"), "windows"]
        if not shutil.which("wmctrl"):
            samples, _ = benchlib.interleave(lambda: benchlib.spawn_ms(ours, desk.env), None, runs)
            return [Row(f"windows, {COUNT} open windows, whole process", "ms", samples,
                        note="wmctrl is missing (apt-get install wmctrl)")]
        a, b = benchlib.interleave(lambda: benchlib.spawn_ms(ours, desk.env),
                                   lambda: benchlib.spawn_ms(["wmctrl", "-lG"], desk.env), runs)
        return [Row(f"windows, {COUNT} open windows, whole process", "ms", a, "wmctrl -lG", b,
                    note=f"{listed} windows listed")]
    finally:
        holder.stdin.close()
        holder.wait(timeout=10)
        holder.stdout.close()


if __name__ == "__main__":
    benchlib.main(rows)
