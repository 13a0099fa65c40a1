"""Everyday applications: velloc-helper's traversal of Firefox's page and of LibreOffice Writer
(about 2,000 elements), and "a11y-find" with no match over Writer, each the whole process,
interleaved with a pyatspi walk in a fresh process that reads the same attributes. Goals: the
traversals at least three times as fast as the pyatspi walk (whole process against whole
process), the search at most 0.3 times the pyatspi walk alone (timed inside its process, after
pyatspi connected).

    python3 bench/everyday_bench.py [--quick] [--json PATH]

Firefox and Writer come from the Debian packages firefox-esr, libreoffice-writer and
libreoffice-gtk3; a missing one leaves a row saying so.
"""

import json
import os
import shutil
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import benchlib  # noqa: E402
from traversal_bench import PYATSPI_WALK  # noqa: E402
from vdesk import program  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
import everyday  # noqa: E402

NEEDLE = "zzz-no-such-text"
TRAVERSAL_GOAL = 1 / 3  # ours at most a third of the pyatspi walk's time
FIND_GOAL = 0.3


def pyatspi_present(desk):
    return desk.run(["/usr/bin/python3", "-c", "import pyatspi"]).returncode == 0


def traversal_row(desk, name, pid, rounds):
    request = json.dumps({"id": 1, "method": "traverseAccessibilityTree",
                          "params": {"pid": pid, "maxElements": 100000}}) + "\n"
    request_file = os.path.join(desk.runtime_dir, f"traverse-{pid}.json")
    with open(request_file, "w") as f:
        f.write(request)
    answer = everyday.helper(desk, "traverseAccessibilityTree",
                             {"pid": pid, "maxElements": 100000})["result"]

    def ours():
        return benchlib.spawn_ms([program("velloc-helper")], desk.env, stdin_path=request_file)

    walker = ["/usr/bin/python3", "-c", PYATSPI_WALK, str(pid)]

    def theirs():
        return benchlib.spawn_ms(walker, desk.env)

    work = f"traversal of {name} (whole process)"
    if not pyatspi_present(desk):
        a, _ = benchlib.interleave(ours, None, rounds)
        return benchlib.Row(work, "ms", a, note="pyatspi is missing: no peer")
    a, b = benchlib.interleave(ours, theirs, rounds)
    row = benchlib.Row(work, "ms", a, peer="pyatspi walk (whole process)", theirs=b,
                       goal="<= 0.33x the pyatspi walk (3x as fast)")
    row.holds = row.ratio() <= TRAVERSAL_GOAL
    row.note = f"{answer['elementCount']} elements (truncated={answer['truncated']})"
    return row


def find_row(desk, name, pid, rounds):
    argv = [program("kestle-mac"), "a11y-find", "--pid", str(pid), "--text", NEEDLE]
    walker = ["/usr/bin/python3", os.path.join(HERE, "pyatspi_walk.py"), str(pid)]
    walks = []

    def ours():
        return benchlib.spawn_ms(argv, desk.env)

    def cold():
        r = desk.run(walker + ["1"], timeout=600)
        walks.append(json.loads(r.stdout)["seconds"][0] * 1e3)

    work = f"a11y-find, no match, {name} (whole process)"
    if not pyatspi_present(desk):
        a, _ = benchlib.interleave(ours, None, rounds)
        return benchlib.Row(work, "ms", a, note="pyatspi is missing: no peer")
    a, whole = benchlib.interleave(ours, cold, rounds)
    row = benchlib.Row(work, "ms", a, peer="pyatspi walk alone", theirs=walks[1:],
                       goal=f"<= {FIND_GOAL}x the walk alone")
    row.holds = row.ratio() <= FIND_GOAL
    row.note = f"the pyatspi walk as a whole process {statistics.median(whole):.0f} ms"
    return row


def firefox(desk, rounds):
    if not shutil.which("firefox-esr"):
        return [benchlib.Row("traversal of Firefox's page", "ms", [],
                             note="firefox-esr is not installed")]
    browser = everyday.start_firefox(desk, everyday.write_page(desk))
    try:
        window = desk.window_of(browser.pid, timeout=60)
        desk.wait_for(lambda: everyday.window_title(desk, window).startswith("terms="),
                      "the page", timeout=60)
        desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", str(browser.pid), "--text",
                                          "Accept terms")[1]["count"], "Firefox's tree", 60)
        return [traversal_row(desk, "Firefox's page", browser.pid, rounds)]
    finally:
        desk.stop(browser)


def writer(desk, rounds):
    if not (shutil.which("soffice") and
            os.path.exists("/usr/lib/libreoffice/program/libvclplug_gtk3lo.so")):
        return [benchlib.Row("traversal of LibreOffice Writer", "ms", [],
                             note="libreoffice-writer or libreoffice-gtk3 is not installed")]
    # Writer reads whether accessibility is on only at its start.
    desk.kestle("a11y-find", "--pid", "1", "--text", "switch")
    office = desk.start(["soffice", "--writer", "--norestore", "--nologo", "--nolockcheck"])
    try:
        def window():
            r = desk.run(["xdotool", "search", "--onlyvisible", "--class", "libreoffice-writer"])
            ids = r.stdout.split()
            return int(ids[0]) if ids else None
        w = desk.wait_for(window, "Writer's window", timeout=240)
        pid = int(desk.run(["xdotool", "getwindowpid", str(w)]).stdout)
        desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", str(pid), "--text",
                                          "LibreOffice Document")[1]["count"],
                      "Writer's document", timeout=120)
        return [traversal_row(desk, "LibreOffice Writer", pid, rounds),
                find_row(desk, "LibreOffice Writer", pid, rounds)]
    finally:
        desk.stop(office)


def rows(desk, quick=False):
    rounds = 3 if quick else 7
    return firefox(desk, rounds) + writer(desk, rounds)


if __name__ == "__main__":
    benchlib.main(rows)
