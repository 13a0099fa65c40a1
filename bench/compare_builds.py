"""Two builds side by side on one virtual desktop: the answers of the tree traversal, a11y-find and
the window list must be byte for byte the same, and traversal and a11y-find are timed alternately
(base, ours, base, ours ...), so that a change to the plumbing shows what it costs.

    python3 bench/compare_builds.py BASE_BUILD_DIR [--quick] [--json PATH]

"Ours" is this tree's build/ (or KESTLE_BUILD_DIR); the base is another build of the programs,
say of main in a directory of its own. Inside the one bench command, KESTLE_BASE_BUILD_DIR names
the base.
"""

import json
import os
import resource
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from vdesk import BUILD_DIR  # noqa: E402


def _programs(build_dir):
    build_dir = os.path.abspath(build_dir)
    return {"kestle-mac": os.path.join(build_dir, "bin", "kestle-mac"),
            "velloc-helper": os.path.join(build_dir, "VellocHost.app", "Contents", "MacOS",
                                          "velloc-helper")}


def _helper(desk, programs, request):
    r = desk.run([programs["velloc-helper"]], input=(json.dumps(request) + "\n").encode(),
                 timeout=120)
    return r.stdout


def _kestle(desk, programs, *args):
    r = desk.run([programs["kestle-mac"], *args], timeout=120)
    return r.stdout + f"\n(exit {r.returncode})".encode()


def _questions(factory, dialog):
    """Name and how to ask it, for every answer compared."""
    def traverse(pid, **limits):
        request = {"id": 1, "method": "traverseAccessibilityTree", "params": {"pid": pid, **limits}}
        return lambda desk, programs: _helper(desk, programs, request)

    def kestle(*args):
        return lambda desk, programs: _kestle(desk, programs, *args)

    f, d = str(factory), str(dialog)
    return [
        ("traversal of gtk3-widget-factory", traverse(factory, maxElements=100000)),
        ("traversal of a zenity dialog", traverse(dialog)),
        ("traversal, 3 elements", traverse(factory, maxElements=3)),
        ("a11y-find --all --text e", kestle("a11y-find", "--pid", f, "--text", "e", "--all")),
        ("a11y-find, no match", kestle("a11y-find", "--pid", f, "--text", "zzz-no-such-text")),
        ("a11y-find of a button", kestle("a11y-find", "--pid", d, "--text", "Yes", "--role",
                                         "AXButton")),
        ("a11y-find of no process", kestle("a11y-find", "--pid", "999999", "--text", "x")),
        ("windows", kestle("windows")),
    ]


def rows(desk, quick=False, base_dir=None):
    base_dir = base_dir or os.environ.get("KESTLE_BASE_BUILD_DIR")
    if not base_dir:
        return [benchlib.Row("compare builds", "-", [], note="no base build named "
                             "(KESTLE_BASE_BUILD_DIR)")]
    base, ours = _programs(base_dir), _programs(BUILD_DIR)
    factory = desk.start(["gtk3-widget-factory"])
    desk.window_of(factory.pid)
    dialog = desk.start(["zenity", "--question", "--text", "Compare?"])
    desk.window_of(dialog.pid)
    time.sleep(1.0)
    questions = _questions(factory.pid, dialog.pid)
    # One untimed round each first: the toolkit builds its accessible objects on the first visit.
    for _, ask in questions:
        ask(desk, base)
        ask(desk, ours)

    out = []
    for name, ask in questions:
        # Asked of the base twice around ours: an answer that moves by itself is not compared.
        first, mine, second = ask(desk, base), ask(desk, ours), ask(desk, base)
        steady = first == second
        same = mine == first if steady else None
        note = f"{len(mine)} bytes"
        if not steady:
            note += "; the base's own answers differ from one run to the next, not compared"
        elif not same:
            note += f"; base {len(first)} bytes: {_first_difference(first, mine)}"
        out.append(benchlib.Row(f"same answer: {name}", "bytes", [len(mine)], peer="base build",
                                theirs=[len(first)], goal="byte-identical", holds=same,
                                note=note))

    runs = 3 if quick else 15
    for name, ask in questions[:1] + questions[4:5]:
        cpu = {"ours": [], "base": []}

        def run(which, programs, ask=ask, cpu=cpu):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            ask(desk, programs)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[which].append((after.ru_utime + after.ru_stime - before.ru_utime
                               - before.ru_stime) * 1e3)
            # None: interleave() times the run itself, in milliseconds

        a, b = benchlib.interleave(lambda: run("ours", ours), lambda: run("base", base), runs)
        out.append(benchlib.Row(f"time: {name} (whole process)", "ms", a, peer="base build",
                                theirs=b, note=f"{runs} alternating runs, wall clock"))
        # The warm-up round is the first of each list.
        out.append(benchlib.Row(f"cpu: {name} (our process alone)", "ms", cpu["ours"][1:],
                                peer="base build", theirs=cpu["base"][1:],
                                note="user and system time of the program, not the application's"))

    # The walk alone, as bench/traversal_bench.py has it: the process start (a request that reads
    # no tree) taken out of each traversal, in elements a second.
    traverse = {"id": 1, "method": "traverseAccessibilityTree",
                "params": {"pid": factory.pid, "maxElements": 100000}}
    permissions = {"id": 0, "method": "checkPermissions"}

    def walk_rate(programs):
        start = benchlib.timed(lambda: _helper(desk, programs, permissions))
        answer = []
        took = benchlib.timed(lambda: answer.append(_helper(desk, programs, traverse)))
        count = json.loads(answer[0].decode().splitlines()[0])["result"]["elementCount"]
        return count / max(took - start, 1e-6)

    a, b = benchlib.interleave(lambda: walk_rate(ours), lambda: walk_rate(base), runs)
    out.append(benchlib.Row("traversal walk of gtk3-widget-factory (process start taken out)",
                            "el/s", a, peer="base build", theirs=b, higher_is_better=True,
                            note=f"{runs} alternating runs"))
    return out


def _first_difference(a, b):
    at = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"first difference at byte {at}: base {a[at:at + 60]!r}, ours {b[at:at + 60]!r}"


if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        sys.exit(__doc__)
    os.environ["KESTLE_BASE_BUILD_DIR"] = sys.argv.pop(1)
    benchlib.main(rows)
